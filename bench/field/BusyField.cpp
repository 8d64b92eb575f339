/*
 * Builds two variants of a busy field's GP0 traffic in guest RAM and replays them through the
 * emulated DMA. PacketPool links each packet into a 1024-bucket ordering table with guest stores,
 * and enterWriter stamps those stores with a writer function. The environment, model, particle and
 * HUD writers fill the buckets from one Dice, and writeUploads places the texture upload commands
 * beside them. prepareMachine must run first to set the display, load textures and palettes and
 * name the tables. writeField then builds one variant, and sendField sends it and flips the
 * display.
 */
#include "field/BusyField.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <span>

#include "psx/core/Core.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ports/gpu_ports.h"

namespace field_bench {
namespace {

constexpr auto kStore = psx::cpu::ExecutableWriteSource::mapped_store;

// GP0 commands the scene uses.
constexpr std::uint32_t kFill = 0x02;
constexpr std::uint32_t kFlatQuad = 0x28;
constexpr std::uint32_t kGouraudTriangle = 0x30;
constexpr std::uint32_t kGouraudTexturedTriangle = 0x34;
constexpr std::uint32_t kGouraudTexturedQuad = 0x3C;
constexpr std::uint32_t kSprite = 0x64;
constexpr std::uint32_t kUpload = 0xA0;
constexpr std::uint32_t kDrawMode = 0xE1;
constexpr std::uint32_t kTextureWindow = 0xE2;
constexpr std::uint32_t kDrawAreaTopLeft = 0xE3;
constexpr std::uint32_t kDrawAreaBottomRight = 0xE4;
constexpr std::uint32_t kDrawOffset = 0xE5;
constexpr std::uint32_t kMaskBits = 0xE6;
// GP1 commands.
constexpr std::uint32_t kDisplayEnable = 0x03000000;
constexpr std::uint32_t kDisplayStart = 0x05000000;
constexpr std::uint32_t kHorizontalRange = 0x06000000 | (608u + 320u * 8u) << 12 | 608u;
constexpr std::uint32_t kVerticalRange = 0x07000000 | 256u << 10 | 16u;
constexpr std::uint32_t kMode320Ntsc = 0x08000001;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

// Texture depths as the draw mode encodes them.
constexpr std::uint32_t kDepth4 = 0;
constexpr std::uint32_t kDepth8 = 1;
constexpr std::uint32_t kDepth15 = 2;

struct TexturePage {
    int x = 0;
    int y = 0;
    std::uint32_t depth = kDepth4;
    int halfwordsWide = 64;
};

// halfwordsWide is each page's VRAM width: 64 halfwords hold 256 texels at 4 bits, 128 hold 256 at
// 8 bits, and 192 hold 192 at 15 bits.
constexpr TexturePage kPage4{640, 0, kDepth4, 64};
constexpr TexturePage kPage8{704, 0, kDepth8, 128};
constexpr TexturePage kPage15{832, 0, kDepth15, 192};
constexpr TexturePage kFontPage{640, 256, kDepth4, 64};
// The animated page the per-field uploads replace.
constexpr TexturePage kAnimatedPage{896, 256, kDepth15, 128};
constexpr int kAnimatedTiles = 4;
constexpr int kTileSize = 32;

// Row 480 holds the sixteen 16-entry palettes of the 4-bit models side by side, row 481 the
// 256-entry palette of the 8-bit page, and row 482 the font's 16 entries.
constexpr int kPaletteRow = 480;
constexpr int kPalettes4 = 16;
constexpr int kPalette8Row = 481;
constexpr int kFontPaletteRow = 482;

// Guest RAM of each variant: its ordering table, packet pool and upload source.
constexpr std::uint32_t kBuckets = 1024;
constexpr std::uint16_t kTableId = 1;
// Each variant has its own addresses, so both stay in RAM. A table of 1024 four-byte entries fills
// exactly 0x1000 bytes, and a pool uses about 175 KB of its 256 KB: 4,848 one-word headers plus
// 38,989 payload words.
constexpr std::array<std::uint32_t, 2> kTableBase = {0x80100000, 0x80101000};
constexpr std::array<std::uint32_t, 2> kPoolBase = {0x80110000, 0x80150000};
constexpr std::array<std::uint32_t, 2> kUploadBase = {0x80190000, 0x801A0000};
// The end marker sits in a node's 24-bit link field; kAddressBits keeps only that field, so
// 0x80100000 links as 0x100000.
constexpr std::uint32_t kEndOfList = 0x00FFFFFF;
constexpr std::uint32_t kAddressBits = 0x00FFFFFF;

// The scene: models of 20 polygons, particle groups of 10 sprites, a line of
// HUD text and its panels.
constexpr int kModels = 170;
constexpr int kTexturedQuads = 10;  // in two rows of five cells
constexpr int kQuadsPerRow = 5;
constexpr int kTexturedTriangles = 6;  // the third row
constexpr int kPlainTriangles = 2;     // the fourth row, then the flat quads
constexpr int kFlatQuads = 2;
constexpr int kModelWriters = 24;
constexpr int kParticleGroups = 40;
constexpr int kParticlesPerGroup = 10;
constexpr int kGlyphs = 1000;
constexpr int kGlyphSize = 8;
constexpr int kPanels = 6;
constexpr int kMovedEvery = 8;  // every eighth model moves between the variants

// The guest functions that write the packets.
constexpr std::uint32_t kEnvironmentWriter = 0x80030000;
constexpr std::uint32_t kModelWriterBase = 0x80031000;
constexpr std::uint32_t kParticleWriter = 0x80038000;
constexpr std::uint32_t kHudWriter = 0x80039000;
constexpr std::uint32_t kReturnAddress = 0x80010008;

// Puts an 11-bit y in the high half and an 11-bit x in the low half; negatives wrap, so xy(-16, 5)
// is 5 << 16 | 0x7F0.
std::uint32_t xy(int x, int y) {
    constexpr std::uint32_t kCoordinateBits = 0x7FF;
    return (static_cast<std::uint32_t>(y) & kCoordinateBits) << 16 | (static_cast<std::uint32_t>(x) & kCoordinateBits);
}

std::uint32_t command(std::uint32_t opcode, std::uint32_t rgb) { return opcode << 24 | rgb; }

// x / 64 goes in bits 0–3, y / 256 in bit 4, and the depth from bit 7; kPage8 at (704, 0) gives 11
// | 1 << 7 = 0x8B.
std::uint32_t texturePageAttribute(const TexturePage& page) {
    return static_cast<std::uint32_t>(page.x / 64) | static_cast<std::uint32_t>(page.y / 256) << 4 | page.depth << 7;
}

// x counts in 16-halfword units in the low six bits, and the row starts at bit 6; (32, 480) gives
// 2 | 480 << 6 = 0x7802.
std::uint32_t paletteAttribute(int x, int y) {
    return static_cast<std::uint32_t>(x / 16) | static_cast<std::uint32_t>(y) << 6;
}

// u and v wrap to 0–255 in the low two bytes, and the high half carries a palette, a page or 0.
std::uint32_t texel(int u, int v, std::uint32_t attribute) {
    return attribute << 16 | static_cast<std::uint32_t>(v & 0xFF) << 8 | static_cast<std::uint32_t>(u & 0xFF);
}

// Stores made from here on are stamped with `function` as their writer.
void enterWriter(Core& core, std::uint32_t function) {
    // The latch records function + 0x20 as the current block and a single frame returning to
    // kReturnAddress; it stays set until the next enterWriter or the reset in writeField.
    core.writerLatch.currentBlock = function + 0x20;
    core.writerLatch.depth = 1;
    core.writerLatch.frames[0] = {function, kReturnAddress};
}

// A title's packet pool over one ordering table: each packet is linked in
// front of its bucket's list, so a bucket draws its last packet first.
class PacketPool {
public:
    PacketPool(Core& core, std::uint32_t table, std::uint32_t pool) : core_(core), table_(table), next_(pool) {
        // Chains the empty table: entry i links to entry i − 1, and entry 0 ends the list, so a
        // walk from the last bucket visits every bucket down to 0.
        for (std::uint32_t i = 0; i < kBuckets; ++i) {
            core_.mem_w32(table_ + 4 * i, i == 0 ? kEndOfList : (table_ + 4 * (i - 1)) & kAddressBits, kStore);
        }
    }

    void add(std::uint32_t bucket, std::span<const std::uint32_t> words, bool draws) {
        // Prepends the packet: its header holds the word count in the top byte and the bucket's
        // old first node below it, and then the slot points at the header. The count must fit in 8
        // bits; the largest packet here has 12 words.
        const std::uint32_t slot = table_ + 4 * bucket;
        core_.mem_w32(next_, static_cast<std::uint32_t>(words.size()) << 24 | (core_.mem_r32(slot) & kAddressBits),
                      kStore);
        for (std::size_t i = 0; i < words.size(); ++i) {
            core_.mem_w32(next_ + 4 + 4 * static_cast<std::uint32_t>(i), words[i], kStore);
        }
        core_.mem_w32(slot, next_ & kAddressBits, kStore);
        // A 12-word quad advances next_ by 52 bytes; words_ counts payload only, not headers.
        next_ += 4 + 4 * static_cast<std::uint32_t>(words.size());
        words_ += words.size();
        primitives_ += draws ? 1 : 0;
    }
    void add(std::uint32_t bucket, std::initializer_list<std::uint32_t> words, bool draws = true) {
        add(bucket, std::span(words.begin(), words.size()), draws);
    }

    // The DMA starts here, so bucket 1023 (the environment) goes first and bucket 0 (the HUD)
    // last.
    std::uint32_t head() const { return table_ + 4 * (kBuckets - 1); }
    std::size_t words() const { return words_; }
    std::size_t primitives() const { return primitives_; }

private:
    Core& core_;
    std::uint32_t table_;
    std::uint32_t next_;
    std::size_t words_ = 0;
    std::size_t primitives_ = 0;
};

// Deterministic on every platform: the raw generator, not a distribution,
// and no two rolls in one call's arguments, whose order is unspecified.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    int roll(int low, int high) {
        // The range is inclusive by modulo: roll(-2, 2) is engine_() % 5 − 2. high must be at
        // least low.
        return low + static_cast<int>(engine_() % static_cast<std::uint32_t>(high - low + 1));
    }
    std::uint32_t colour() {
        const auto red = static_cast<std::uint32_t>(roll(0x40, 0xC0));
        const auto green = static_cast<std::uint32_t>(roll(0x40, 0xC0));
        const auto blue = static_cast<std::uint32_t>(roll(0x40, 0xC0));
        return blue << 16 | green << 8 | red;
    }

private:
    std::mt19937 engine_;
};

void writeEnvironment(PacketPool& pool, int bufferY) {
    // This is the farthest bucket, so the packet is sent before all others. It sets the draw area
    // to rows bufferY to bufferY + 239 and the draw offset with y from bit 11, then fills the
    // whole buffer. For variant 1 the area runs from 240 << 10 to 479 << 10 | 319.
    pool.add(kBuckets - 1,
             {
                 command(kDrawMode, texturePageAttribute(kPage4)),
                 command(kTextureWindow, 0),
                 command(kDrawAreaTopLeft, static_cast<std::uint32_t>(bufferY) << 10),
                 command(kDrawAreaBottomRight, static_cast<std::uint32_t>(bufferY + kScreenHeight - 1) << 10 |
                                                   static_cast<std::uint32_t>(kScreenWidth - 1)),
                 command(kDrawOffset, static_cast<std::uint32_t>(bufferY) << 11),
                 command(kMaskBits, 0),
                 command(kFill, 0x302010),
                 xy(0, bufferY),
                 xy(kScreenWidth, kScreenHeight),
             },
             false);
}

// A model's texture: a page of one of the three depths and, below 15 bits, its palette.
struct ModelTexture {
    std::uint32_t page = 0;
    std::uint32_t palette = 0;
    int span = 0;  // texels reachable across the page
};

// Models 0 and 1 mod 4 use the 4-bit page with palette model % 16, 2 uses the 8-bit page, and 3
// uses a 15-bit page. Model 11 gets the animated page (11 % 8 is 3), and model 7 gets kPage15.
// span is the widest u: 255, 191 or 127.
ModelTexture modelTexture(int model) {
    switch (model % 4) {
        case 0:
        case 1:
            return {texturePageAttribute(kPage4), paletteAttribute(16 * (model % kPalettes4), kPaletteRow), 255};
        case 2:
            return {texturePageAttribute(kPage8), paletteAttribute(0, kPalette8Row), 255};
        default:
            return model % 8 == 3 ? ModelTexture{texturePageAttribute(kAnimatedPage), 0, 127}
                                  : ModelTexture{texturePageAttribute(kPage15), 0, 191};
    }
}

// Twenty polygons over a patch of cells: ten textured Gouraud quads, six
// textured Gouraud triangles, two plain Gouraud triangles and two flat
// quads, each sorted by its own depth around the model's.
void writeModel(PacketPool& pool, Dice& dice, int model, bool moved) {
    // Moving adds (2, 1) after the rolls, so both variants make the same rolls per model and every
    // later model stays identical. Buckets come to 56–1008 once each polygon adds its ±8 to the
    // depth below.
    const int cell = dice.roll(6, 14);
    const int x0 = dice.roll(-16, kScreenWidth - 40) + (moved ? 2 : 0);
    const int y0 = dice.roll(-16, kScreenHeight - 40) + (moved ? 1 : 0);
    const int depth = dice.roll(64, 1000);
    const ModelTexture texture = modelTexture(model);
    const auto bucket = [&] { return static_cast<std::uint32_t>(depth + dice.roll(-8, 8)); };
    // Every call rolls its own ±2 jitter, so a corner shared by two polygons is placed twice and
    // need not match.
    const auto corner = [&](int column, int row, int dx, int dy) {
        const int x = x0 + (column + dx) * cell + dice.roll(-2, 2);
        const int y = y0 + (row + dy) * cell + dice.roll(-2, 2);
        return xy(x, y);
    };
    const auto uv = [&](int u, int v, std::uint32_t attribute) {
        return texel(std::min(u, texture.span), std::min(v, texture.span), attribute);
    };
    for (int i = 0; i < kTexturedQuads; ++i) {
        const int column = i % kQuadsPerRow;
        const int row = i / kQuadsPerRow;
        const int u = dice.roll(0, texture.span - 32);
        const int v = dice.roll(0, texture.span - 32);
        const std::uint32_t z = bucket();
        // A braced list is evaluated left to right, so the rolls inside it keep one order on every
        // compiler. The palette rides on the first coordinate word and the page on the second. u ≤
        // span − 32 keeps u + 31 within the page.
        pool.add(z, {command(kGouraudTexturedQuad, dice.colour()), corner(column, row, 0, 0), uv(u, v, texture.palette),
                     dice.colour(), corner(column, row, 1, 0), uv(u + 31, v, texture.page), dice.colour(),
                     corner(column, row, 0, 1), uv(u, v + 31, 0), dice.colour(), corner(column, row, 1, 1),
                     uv(u + 31, v + 31, 0)});
    }
    for (int i = 0; i < kTexturedTriangles; ++i) {
        const int u = dice.roll(0, texture.span - 24);
        const int v = dice.roll(0, texture.span - 24);
        const std::uint32_t z = bucket();
        pool.add(z, {command(kGouraudTexturedTriangle, dice.colour()), corner(i, 2, 0, 0), uv(u, v, texture.palette),
                     dice.colour(), corner(i, 2, 1, 0), uv(u + 23, v, texture.page), dice.colour(), corner(i, 2, 0, 1),
                     uv(u, v + 23, 0)});
    }
    // Row 3 holds the plain triangles in columns 0–1 and the flat quads in columns 2–3. Per model:
    // 10 × 12 + 6 × 9 + 2 × 6 + 2 × 5 = 196 words.
    for (int i = 0; i < kPlainTriangles; ++i) {
        const std::uint32_t z = bucket();
        pool.add(z, {command(kGouraudTriangle, dice.colour()), corner(i, 3, 0, 0), dice.colour(), corner(i, 3, 1, 0),
                     dice.colour(), corner(i, 3, 0, 1)});
    }
    for (int i = kPlainTriangles; i < kPlainTriangles + kFlatQuads; ++i) {
        const std::uint32_t z = bucket();
        pool.add(z, {command(kFlatQuad, dice.colour()), corner(i, 3, 0, 0), corner(i, 3, 1, 0), corner(i, 3, 0, 1),
                     corner(i, 3, 1, 1)});
    }
}

// Sprites from the font page, with the draw mode that selects it walked first.
void writeParticles(PacketPool& pool, Dice& dice) {
    for (int group = 0; group < kParticleGroups; ++group) {
        const auto bucket = static_cast<std::uint32_t>(dice.roll(32, 900));
        for (int i = 0; i < kParticlesPerGroup; ++i) {
            const std::uint32_t colour = dice.colour();
            const int x = dice.roll(0, 300);
            const int y = dice.roll(0, 220);
            // Each sprite picks one of 4 × 4 cells of 16 texels. It carries only a palette, so it
            // takes its page from the current draw mode.
            const int u = 16 * dice.roll(0, 3);
            const int v = 16 * dice.roll(0, 3);
            pool.add(bucket, {command(kSprite, colour), xy(x, y), texel(u, v, paletteAttribute(0, kFontPaletteRow)),
                              xy(16, 16)});
        }
        // Adding this after the sprites puts it at the front of the bucket's list.
        pool.add(bucket, {command(kDrawMode, texturePageAttribute(kFontPage))}, false);
    }
}

// Lines of glyphs over panels, nearest of all.
void writeHud(PacketPool& pool, int bufferY) {
    // 40 columns of 8 pixels: the 1000 glyphs fill rows 0–24 and end at y 200, where the panels
    // start.
    constexpr int kColumns = kScreenWidth / kGlyphSize;
    for (int i = 0; i < kGlyphs; ++i) {
        // Steps through a 32 × 2 grid of glyph cells; i = 10 gives glyph 6 at texel (48, 0), drawn
        // at (80, 0).
        const int glyph = (i * 7) % 64;
        pool.add(0, {command(kSprite, 0x808080), xy(i % kColumns * kGlyphSize, i / kColumns * kGlyphSize),
                     texel(glyph % 32 * kGlyphSize, glyph / 32 * kGlyphSize, paletteAttribute(0, kFontPaletteRow)),
                     xy(kGlyphSize, kGlyphSize)});
    }
    pool.add(0, {command(kDrawMode, texturePageAttribute(kFontPage))}, false);
    for (int i = 0; i < kPanels; ++i) {
        // Bucket 1 is walked before bucket 0, so the glyphs draw over the panels. As in the
        // environment fill, bufferY is added to y.
        pool.add(1, {command(kFill, 0x101040), xy(8 + 52 * i, bufferY + 200), xy(48, 32)});
    }
}

// Each upload replaces one tile of the animated page with pixels of the variant.
std::vector<psx::core::GuestSpan> writeUploads(Core& core, int variant) {
    // 1024 halfword pixels pack two per word: 512 words plus header, destination and size, so each
    // upload is 2060 bytes.
    constexpr std::uint32_t kPixelWords = kTileSize * kTileSize / 2;
    constexpr std::uint32_t kCommandWords = 3 + kPixelWords;
    std::vector<psx::core::GuestSpan> uploads;
    std::uint32_t address = kUploadBase[static_cast<std::size_t>(variant)];
    for (int tile = 0; tile < kAnimatedTiles; ++tile) {
        core.mem_w32(address, command(kUpload, 0), kStore);
        core.mem_w32(address + 4, xy(kAnimatedPage.x + kTileSize * tile, kAnimatedPage.y), kStore);
        core.mem_w32(address + 8, xy(kTileSize, kTileSize), kStore);
        for (std::uint32_t i = 0; i < kPixelWords; ++i) {
            // Bit 15 is always set and the low bits shift with the variant, so the two variants
            // upload different tiles. Each word repeats its pixel in both halves.
            const std::uint32_t pixel =
                0x8000u | ((i * 0x0421u + static_cast<std::uint32_t>(variant) * 0x2108u) & 0x7FFF);
            core.mem_w32(address + 12 + 4 * i, pixel << 16 | pixel, kStore);
        }
        uploads.push_back({address, 4 * kCommandWords});
        address += 4 * kCommandWords;
    }
    return uploads;
}

void loadPattern(psx::gpu::GpuDevice& device, psx::gpu::VramRect rect, std::uint16_t seed) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Never zero: a zero texel is transparent and would skip its pixel.
        pixels[i] = static_cast<std::uint16_t>((seed + i * 0x9E37u) | 0x0421u);
    }
    device.loadImage(rect, pixels, 0);
}

}  // namespace

void prepareMachine(Core& core) {
    // Mode, display ranges, display start and then display enable, in this order.
    for (const std::uint32_t word : {kMode320Ntsc, kHorizontalRange, kVerticalRange, kDisplayStart, kDisplayEnable}) {
        psx::gpu::gp1Write(core, word);
    }
    psx::gpu::GpuDevice& device = *core.gpu;
    for (const TexturePage& page : {kPage4, kPage8, kPage15, kFontPage, kAnimatedPage}) {
        loadPattern(device, {page.x, page.y, page.halfwordsWide, 256}, static_cast<std::uint16_t>(page.x + page.y));
    }
    loadPattern(device, {0, kPaletteRow, 16 * kPalettes4, 1}, 0x1234);
    loadPattern(device, {0, kPalette8Row, 256, 1}, 0x4321);
    loadPattern(device, {0, kFontPaletteRow, 16, 1}, 0x7777);
    for (const std::uint32_t base : kTableBase) {
        // Both tables share id 1 and match PacketPool's layout: 1024 four-byte entries walked
        // downward.
        core.otTables.name(kTableId, base, kBuckets, 4, psx::gpu::OtWalk::descending);
    }
}

BusyField writeField(Core& core, int variant) {
    const auto index = static_cast<std::size_t>(variant);
    BusyField field;
    field.bufferY = static_cast<std::uint32_t>(kScreenHeight * variant);
    // Entered before the pool is built, so the table setup stores also carry the environment
    // writer.
    enterWriter(core, kEnvironmentWriter);
    PacketPool pool(core, kTableBase[index], kPoolBase[index]);
    writeEnvironment(pool, kScreenHeight * variant);
    // The same dice for both variants: they differ only where a model moved.
    Dice dice(52);
    for (int model = 0; model < kModels; ++model) {
        // Model 25 uses the second of the 24 writers, at 0x80031100.
        enterWriter(core, kModelWriterBase + 0x100 * static_cast<std::uint32_t>(model % kModelWriters));
        // Variant 1 moves 22 of the 170 models: 0, 8, …, 168.
        writeModel(pool, dice, model, variant == 1 && model % kMovedEvery == 0);
    }
    enterWriter(core, kParticleWriter);
    writeParticles(pool, dice);
    enterWriter(core, kHudWriter);
    writeHud(pool, kScreenHeight * variant);
    // The uploads are written while the HUD writer is still latched.
    field.uploads = writeUploads(core, variant);
    field.head = pool.head();
    // Adds packet payloads and each whole upload command: 38,989 + 4 × 515 = 41,049 words.
    field.words = pool.words();
    for (const psx::core::GuestSpan& upload : field.uploads) {
        field.words += upload.length / 4;
    }
    // 4,806 draws: 3,400 polygons, 400 particles, 1,000 glyphs and 6 panels.
    field.primitives = pool.primitives();
    core.writerLatch.reset();
    return field;
}

void sendField(Core& core, const BusyField& field) {
    for (const psx::core::GuestSpan& upload : field.uploads) {
        // Uploads go first, so the animated tiles are in VRAM before any packet samples them.
        psx::gpu::dma2Block(core, upload, 0, true);
    }
    psx::gpu::dma2LinkedList(core, field.head);
    // Shows the buffer just drawn, with y in bits 10 and up: 240 << 10 for variant 1.
    psx::gpu::gp1Write(core, kDisplayStart | field.bufferY << 10);
}

}  // namespace field_bench
