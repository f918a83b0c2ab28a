#pragma once

// The million users' names, shared by the load tool and the search benchmark so both query the
// same set.

#include <cstdint>
#include <string>

namespace quorvina::bench {

inline std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A plausible, mostly distinct user name for user `i`: syllables, a capital, sometimes digits.
inline std::string usernameOf(std::uint64_t i)
{
    static const char *syllables[] = {"ka", "lo", "mi", "ra", "ne", "so", "ti", "vu", "be", "da",
        "el", "fa", "go", "hu", "ji", "ma", "no", "pe", "qui", "ri", "sa", "to", "ul", "ve", "wa",
        "xa", "yo", "ze", "an", "or", "is", "en"};
    std::uint64_t h = mix(i);
    std::string name;
    const int count = 2 + static_cast<int>(h % 3);
    h /= 3;
    for (int k = 0; k < count; ++k) {
        name += syllables[h % 32];
        h /= 32;
    }
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (h % 2)
        name += std::to_string(h / 2 % 1000);
    return name;
}

inline std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace quorvina::bench
