// The game's fixed tables: numbered from 1, and length-prefixed strings.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelvor {

// A table numbered from 1, as every table of the game is.
template <class T, int N>
struct Table {
    T e[N];
    static constexpr int size = N;
    T& operator[](int i) {
        assert(i >= 1 && i <= N);
        return e[i - 1];
    }
    const T& operator[](int i) const {
        assert(i >= 1 && i <= N);
        return e[i - 1];
    }
};

// A length-prefixed string with room for N characters.
template <int N>
struct PString {
    uint8_t length;
    char chars[N];
    static constexpr int capacity = N;
    void set(std::string_view s) {
        length = uint8_t(s.size() < size_t(N) ? s.size() : size_t(N));
        if (length) std::memcpy(chars, s.data(), length);
    }
    void append(char c) {
        if (length < N) chars[length++] = c;
    }
    void clear() { length = 0; }
    std::string_view view() const { return {chars, length}; }
    bool operator==(std::string_view s) const { return view() == s; }
};

}  // namespace zelvor
