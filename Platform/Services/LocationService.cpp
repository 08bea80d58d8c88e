/*
 * Hands each report straight to the delegate inside the call, so the handler has finished by the
 * time true comes back; an empty location batch is dropped, so handlers reached from here get at
 * least one entry.
 */
#include "Platform/Services/LocationService.h"

bool LocationManager::ReportLocations(const std::vector<PlatformLocation>& locations)
{
    if (m_Delegate == nullptr || !m_UpdatingLocation || locations.empty())
        return false;
    m_Delegate->DidUpdateLocations(locations);
    return true;
}

bool LocationManager::ReportHeading(const PlatformHeading& heading)
{
    if (m_Delegate == nullptr || !m_UpdatingHeading)
        return false;
    m_Delegate->DidUpdateHeading(heading);
    return true;
}

bool LocationManager::ReportError(int code)
{
    if (m_Delegate == nullptr || (!m_UpdatingLocation && !m_UpdatingHeading))
        return false;
    m_Delegate->DidFailWithError(code);
    return true;
}
