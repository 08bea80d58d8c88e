// Stand-in for the phone's location framework. This machine has no positioning hardware: a
// manager reports only what is handed to it through the Report* calls (tests and tools), and
// only while its updates run. Main thread.
#pragma once

#include <vector>

// The platform's "within a kilometre" accuracy, in metres.
constexpr double kLocationAccuracyKilometer = 1000.0;

struct PlatformLocation
{
    double timestamp = 0.0; // seconds since 1970
    double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    double horizontalAccuracy = 0.0, verticalAccuracy = 0.0;
};

struct PlatformHeading
{
    double magneticHeading = 0.0, trueHeading = 0.0; // degrees
    double x = 0.0, y = 0.0, z = 0.0;                // raw magnetometer, microtesla
    double timestamp = 0.0;                          // seconds since 1970
};

class LocationManagerDelegate
{
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void DidUpdateLocations(const std::vector<PlatformLocation>& locations) = 0;
    virtual void DidUpdateHeading(const PlatformHeading& heading) = 0;
    virtual bool ShouldDisplayHeadingCalibration() = 0;
    virtual void DidFailWithError(int code) = 0;
};

class LocationManager
{
public:
    // The delegate is not owned.
    void SetDelegate(LocationManagerDelegate* delegate) { m_Delegate = delegate; }
    LocationManagerDelegate* GetDelegate() const { return m_Delegate; }
    void SetDesiredAccuracy(double metres) { m_DesiredAccuracy = metres; }
    double GetDesiredAccuracy() const { return m_DesiredAccuracy; }
    void SetDistanceFilter(double metres) { m_DistanceFilter = metres; }
    double GetDistanceFilter() const { return m_DistanceFilter; }

    void StartUpdatingLocation() { m_UpdatingLocation = true; }
    void StopUpdatingLocation() { m_UpdatingLocation = false; }
    bool IsUpdatingLocation() const { return m_UpdatingLocation; }
    void StartUpdatingHeading() { m_UpdatingHeading = true; }
    void StopUpdatingHeading() { m_UpdatingHeading = false; }
    bool IsUpdatingHeading() const { return m_UpdatingHeading; }

    // The hardware's side. Each reaches the delegate only while the matching updates run; an
    // error reaches it while either runs. False when nothing was delivered.
    bool ReportLocations(const std::vector<PlatformLocation>& locations);
    bool ReportHeading(const PlatformHeading& heading);
    bool ReportError(int code);

private:
    LocationManagerDelegate* m_Delegate = nullptr;
    double m_DesiredAccuracy = 0.0;
    double m_DistanceFilter = 0.0;
    bool m_UpdatingLocation = false;
    bool m_UpdatingHeading = false;
};
