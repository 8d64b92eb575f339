#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The small value types shared by every part of the document layer.
namespace uidoc {

template <typename T>
using Span = std::span<T>;

template <typename T>
struct Vector2 {
    T x{};
    T y{};
    bool operator==(const Vector2&) const = default;
    Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// Two corners: top-left p0 and bottom-right p1.
template <typename T>
struct Rectangle {
    Vector2<T> p0;
    Vector2<T> p1;
    static Rectangle FromPositionSize(Vector2<T> position, Vector2<T> size) { return {position, position + size}; }
    T Left() const { return p0.x; }
    T Top() const { return p0.y; }
    T Right() const { return p1.x; }
    T Bottom() const { return p1.y; }
    T Width() const { return p1.x - p0.x; }
    T Height() const { return p1.y - p0.y; }
    bool Contains(Vector2<T> point) const {
        return point.x >= p0.x && point.x < p1.x && point.y >= p0.y && point.y < p1.y;
    }
    bool operator==(const Rectangle&) const = default;
};
using Rectanglef = Rectangle<float>;
using Rectanglei = Rectangle<int>;

// Straight (not premultiplied) 8-bit RGBA, as written in style sheets.
struct Colourb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Colourb&) const = default;
};

// 8-bit RGBA with red, green and blue already multiplied by alpha.
struct ColourbPremultiplied {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
};

// What the render interface receives: 20 bytes, position, colour, uv.
struct Vertex {
    Vector2f position;
    ColourbPremultiplied colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);

// Handles the render interface hands out; 0 is none.
using CompiledGeometryHandle = std::uintptr_t;
using TextureHandle = std::uintptr_t;
using FileHandle = std::uintptr_t;

using byte = unsigned char;

class Element;
using ElementPtr = std::unique_ptr<Element>;

}  // namespace uidoc
