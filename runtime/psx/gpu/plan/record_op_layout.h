// The op record's layout, written once for the planner that fills op records
// (RecordRasterPlan.h) and the record fragment shader that reads them
// (record.frag includes this file): plain defines, read alike as C++ and as
// GLSL.
#ifndef ORVANTA_RECORD_OP_LAYOUT_H
#define ORVANTA_RECORD_OP_LAYOUT_H

// Words of one op record.
#define RECORD_OP_WORDS 40

// Word 0: the op kind in bits 0-7, flags above it.
#define RECORD_OP_KIND_MASK 0xFFu
#define RECORD_OP_TRIANGLE 0u
#define RECORD_OP_SPRITE 1u
#define RECORD_OP_LINE 2u
#define RECORD_OP_FILL 3u
#define RECORD_OP_COPY 4u
#define RECORD_OP_UPLOAD 5u
#define RECORD_OP_DEPTH 6u

#define RECORD_FLAG_TEXTURED (1u << 8)
#define RECORD_FLAG_MODULATE (1u << 9)
#define RECORD_FLAG_GOURAUD (1u << 10)
#define RECORD_FLAG_SEMI_TRANSPARENT (1u << 12)
#define RECORD_FLAG_MASK_CHECK (1u << 13)
#define RECORD_FLAG_MASK_SET (1u << 14)
#define RECORD_BLEND_SHIFT 16
#define RECORD_DEPTH_SHIFT 18
#define RECORD_FLAG_SKIP_ROWS (1u << 20)
#define RECORD_FLAG_SKIP_ODD_ROWS (1u << 21)
#define RECORD_FLAG_FLIP_U (1u << 22)
#define RECORD_FLAG_FLIP_V (1u << 23)
#define RECORD_FLAG_READ_BACK (1u << 24)
#define RECORD_FLAG_DEPTH_TESTED (1u << 25)
#define RECORD_FLAG_DEPTH_MODE1 (1u << 26)
#define RECORD_FLAG_DEPTH_GROUP_PARITY (1u << 27)
#define RECORD_FLAG_DEPTH_MODE2 (1u << 28)
#define RECORD_FLAG_OUTLINE_TEXT (1u << 29)
#define RECORD_FONT_SLOT_SHIFT 30

// Where each part of an op record lives.
#define RECORD_WORD_COLOUR 1
#define RECORD_WORD_U_MASK 2
#define RECORD_WORD_U_ADDEND 3
#define RECORD_WORD_V_MASK 4
#define RECORD_WORD_V_ADDEND 5
#define RECORD_WORD_CLUT_BASE 6
#define RECORD_WORD_BASES 7     // triangle r, g, b, u, v
#define RECORD_WORD_STEPS_X 12  // triangle, per plane pixel in x
#define RECORD_WORD_STEPS_Y 17  // triangle, per plane pixel in y
#define RECORD_WORD_SHIFT_X 12  // sprite and copy sub-pixel shift
#define RECORD_WORD_SHIFT_Y 13
#define RECORD_WORD_READ_BACK_X 10  // offset into the read-back capture
#define RECORD_WORD_READ_BACK_Y 11
#define RECORD_WORD_WEIGHTS 15
#define RECORD_WORD_PARTS 22     // triangle parts
#define RECORD_WORD_ORIGIN_X 22  // sprite origin; copy and upload destination
#define RECORD_WORD_ORIGIN_Y 23
#define RECORD_WORD_SOURCE_X 24  // sprite u, copy source; upload width
#define RECORD_WORD_SOURCE_Y 25  // sprite v, copy source; upload height
#define RECORD_WORD_UPLOAD_ROW 24
#define RECORD_WORD_UPLOAD_PIXELS 26

// A triangle part: its first row, then the left and right edges' start and
// step, each a 32.32 value in two words (low word first).
#define RECORD_PART_WORDS 9
#define RECORD_PART_ROW 0
#define RECORD_PART_LEFT 1
#define RECORD_PART_RIGHT 3
#define RECORD_PART_LEFT_STEP 5
#define RECORD_PART_RIGHT_STEP 7

// The depth record after a depth-tested triangle: floats of the inverse
// depth at (x, y) and its gradients, the back-face offset, and the model.
#define RECORD_DEPTH_INVERSE 1
#define RECORD_DEPTH_GRADIENT_X 2
#define RECORD_DEPTH_GRADIENT_Y 3
#define RECORD_DEPTH_AT_X 4
#define RECORD_DEPTH_AT_Y 5
#define RECORD_DEPTH_BACK_OFFSET 6
#define RECORD_DEPTH_MODEL 7

// The VRAM the ops address, in native pixels.
#define RECORD_VRAM_WIDTH 1024
#define RECORD_VRAM_HEIGHT 512

#endif
