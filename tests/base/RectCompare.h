// Comparison and printing of the platform's RECT, SIZE and POINT for test assertions.
// Static, so that another test file may define its own without clashing.
#pragma once

#include <ostream>
#include <windows.h>

static inline bool operator==(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static inline std::ostream &operator<<(std::ostream &os, const RECT &r) {
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
static inline bool operator==(const SIZE &a, const SIZE &b) { return a.cx == b.cx && a.cy == b.cy; }
static inline std::ostream &operator<<(std::ostream &os, const SIZE &s) { return os << s.cx << " x " << s.cy; }
static inline bool operator==(const POINT &a, const POINT &b) { return a.x == b.x && a.y == b.y; }
static inline std::ostream &operator<<(std::ostream &os, const POINT &p) {
    return os << "(" << p.x << ", " << p.y << ")";
}
