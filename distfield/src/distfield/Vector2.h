#pragma once

#include <cmath>

namespace distfield {

// A point or direction in shape units (em-normalised font coordinates, y up).
struct Vector2 {
    double x = 0;
    double y = 0;

    double length() const { return std::sqrt(x * x + y * y); }
    // The unit vector along this one; zero stays zero.
    Vector2 normalized() const {
        const double len = length();
        return len == 0 ? Vector2{} : Vector2{x / len, y / len};
    }
    // Turned a quarter counter-clockwise: the left-hand normal of a direction.
    Vector2 leftNormal() const { return {-y, x}; }

    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
    friend Vector2 operator*(double s, Vector2 a) { return {s * a.x, s * a.y}; }
    friend Vector2 operator*(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    friend Vector2 operator/(Vector2 a, Vector2 b) { return {a.x / b.x, a.y / b.y}; }
    friend bool operator==(Vector2 a, Vector2 b) = default;
};

inline double dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
// Positive when b turns counter-clockwise from a.
inline double cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }
inline Vector2 lerp(Vector2 a, Vector2 b, double t) { return a + t * (b - a); }

}  // namespace distfield
