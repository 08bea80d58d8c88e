// A tiny transfer visitor for tests: records every step of a transfer body (field name, meta
// flags, nesting, Align, SetVersion) and, when reading, feeds stored values back by field path.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

struct RecordingTransfer
{
    bool reading = false;
    bool swapBytes = false;
    std::vector<std::string> steps;
    std::map<std::string, uint64_t> values; // "key0.rgba" -> value
    std::string prefix;

    bool IsReading() const { return reading; }
    bool ConvertEndianess() const { return swapBytes; }
    void Align() { steps.push_back("Align"); }
    void SetVersion(int v) { steps.push_back("SetVersion " + std::to_string(v)); }

    template<class T> void Transfer(T& field, const char* name, int metaFlags = 0)
    {
        const std::string path = prefix + name;
        steps.push_back(path + (metaFlags ? " flags " + std::to_string(metaFlags) : std::string()));
        if constexpr (std::is_arithmetic_v<T>)
        {
            if (reading)
            {
                auto it = values.find(path);
                if (it != values.end())
                    field = static_cast<T>(it->second);
            }
            else
                values[path] = static_cast<uint64_t>(field);
        }
        else
        {
            const std::string saved = prefix;
            prefix = path + ".";
            field.Transfer(*this);
            prefix = saved;
        }
    }
};
