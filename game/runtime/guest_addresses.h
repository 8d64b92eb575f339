#pragma once

#include <cstdint>

// The game's own addresses that the title port reads, writes or calls, each
// named once by what it holds. Words are 32-bit unless marked; a routine
// that only one override binds or calls stays beside that override.
namespace vlm::guest {

// Routines more than one part of the port calls or returns to.
inline constexpr std::uint32_t kGuestMain = 0x8007A9E8;
inline constexpr std::uint32_t kDeferredFieldService = 0x80021028;
inline constexpr std::uint32_t kGraphicsShutdown = 0x8003A838;
inline constexpr std::uint32_t kDrawSection = 0x80046A88;
inline constexpr std::uint32_t kFade = 0x80077598;
inline constexpr std::uint32_t kDrawSync = 0x80085A54;

// The library field counter the VSync binding reads.
inline constexpr std::uint32_t kFieldCounter = 0x8009FD54;
// The port buffers the pad library receives into: status, kind, buttons.
inline constexpr std::uint32_t kPort1Buffer = 0x800CF8A0;
inline constexpr std::uint32_t kPort1Kind = 0x800CF8A1;
inline constexpr std::uint32_t kPort1Buttons = 0x800CF8A2;
inline constexpr std::uint32_t kPort2Buffer = 0x800CF8C8;

// The deferred field service's words: the fields to account, its phase, and
// the request it clears as its acknowledgement.
inline constexpr std::uint32_t kFieldCount = 0x800A1174;
inline constexpr std::uint32_t kDeferredDisplayPhase = 0x800A14D4;
inline constexpr std::uint32_t kDeferredDisplayRequest = 0x800A10F8;

// The outer loop's words.
inline constexpr std::uint32_t kFrontEndEvent = 0x800A1374;
inline constexpr std::uint32_t kPlaybackMode = 0x800A120C;  // 0 in normal play
inline constexpr std::uint32_t kPlaybackPhase = 0x800A14D8;
inline constexpr std::uint32_t kSelectedLevel = 0x800A1530;  // halfword, a level index
inline constexpr std::uint32_t kLevelIds = 0x8009DEF8;       // one word per level index
inline constexpr std::uint32_t kLevelId = 0x800A16A8;
inline constexpr std::uint32_t kExitMode = 0x800A136E;       // halfword, 0 while the level runs
inline constexpr std::uint32_t kExitCountdown = 0x800A155C;  // halfword
inline constexpr std::uint32_t kBootCountdown = 0x800C166C;  // negative until it has run out
inline constexpr std::uint32_t kSelectionFlag = 0x800A1420;
inline constexpr std::uint32_t kSequencePending = 0x800A1600;
// Halfword: 0 until the cold front end is done, 1 after; the movie player
// answers it for a skipped movie and the memory screen for a closed one.
inline constexpr std::uint32_t kColdFrontEndDone = 0x800A1670;
inline constexpr std::uint32_t kAlternateUpdate = 0x800A10F4;
inline constexpr std::uint32_t kTransitionMark = 0x800A1540;
inline constexpr std::uint32_t kMemoryState = 0x800C1608;
inline constexpr std::uint32_t kLevelsSeen = 0x800C1628;     // one byte per level index
inline constexpr std::uint32_t kFinaleSeen = 0x800C1639;     // byte
inline constexpr std::uint32_t kLevelMarks = 0x800C1617;     // one byte per level id
inline constexpr std::uint32_t kSequenceWait = 0x800B221E;   // halfword
inline constexpr std::uint32_t kSequenceCount = 0x800B2222;  // halfword
inline constexpr std::uint32_t kPlaybackLevelMark = 0x800A1640;
inline constexpr std::uint32_t kPlaybackLevelCount = 0x800A163C;

// Main's state block, which s0 points at across main's prefix; it opens with
// the first overlay-mode halfword.
inline constexpr std::uint32_t kMainState = 0x800C1610;
inline constexpr std::uint32_t kOverlayModeSecond = 0x800C1612;    // halfword
inline constexpr std::uint32_t kOverlayScreenFirst = 0x800C160D;   // byte
inline constexpr std::uint32_t kOverlayScreenSecond = 0x800C160E;  // byte

// The graphics state of the two frame buffers.
inline constexpr std::uint32_t kBufferA = 0x801BBD28;
inline constexpr std::uint32_t kBufferB = 0x801DD21C;
inline constexpr std::uint32_t kOrderingTableA = 0x801BBFDC;
inline constexpr std::uint32_t kOrderingTableB = 0x801DD4D0;
inline constexpr std::uint32_t kPacketPoolA = 0x801BBFEC;
inline constexpr std::uint32_t kPoolOfA = 0x801C5A20;
inline constexpr std::uint32_t kPoolOfB = 0x801E6F14;
inline constexpr std::uint32_t kFrameBase = 0x800A1468;  // the current buffer, A or B
inline constexpr std::uint32_t kBufferTailWord = 0x800A1608;
inline constexpr std::uint32_t kPacketCursor = 0x800A10BC;
inline constexpr std::uint32_t kDrawFlags = 0x800A1E64;  // halfword
inline constexpr std::uint32_t kDisplayOriginX = 0x800A11C4;
inline constexpr std::uint32_t kDisplayOriginY = 0x800A11C8;
inline constexpr std::uint32_t kSpriteMode = 0x800CD3D0;  // halfword
inline constexpr std::uint32_t kCurrentPalette = 0x800A11D0;
inline constexpr std::uint32_t kPaletteA = 0x800A114C;
inline constexpr std::uint32_t kPaletteB = 0x800A1150;
inline constexpr std::uint32_t kOverlayModeA = 0x800A1260;  // signed halfword
inline constexpr std::uint32_t kOverlayModeB = 0x800A12E8;  // signed halfword
inline constexpr std::uint32_t kDrawPool = 0x800A13F0;
inline constexpr std::uint32_t kSparePool = 0x800A142C;
inline constexpr std::uint32_t kResidentGraphics = 0x800A14B4;

// The camera and the area the frame cut watches.
inline constexpr std::uint32_t kAreaKindTable =
    0x800A1274;                                             // the current area's kind table; a new one marks a new area
inline constexpr std::uint32_t kCameraTravel = 0x800A1498;  // positive while the camera moves to its place
inline constexpr std::uint32_t kCameraMode = 0x800B2256;    // halfword, bit 0
inline constexpr std::uint32_t kCameraAngles = 0x800A1618;
inline constexpr std::uint32_t kSpriteFrame = 0x800A1570;

// The level start's words the first presentation clears.
inline constexpr std::uint32_t kPresentationFirst = 0x800A0CE0;
inline constexpr std::uint32_t kPresentationSecond = 0x800A0CE4;

// The game's pad bookkeeping.
inline constexpr std::uint32_t kPadOwned = 0x800A109C;      // halfword
inline constexpr std::uint32_t kMissedFrames = 0x800A1580;  // halfword
inline constexpr std::uint32_t kPadError = 0x800A0CF4;
inline constexpr std::uint32_t kPadState = 0x800A10B0;  // halfword
inline constexpr std::uint32_t kPadRequest = 0x800A14A8;

// The memory card's words the memory screen reads.
inline constexpr std::uint32_t kCardEvents = 0x800A1480;  // halfword
inline constexpr std::uint32_t kCardStatus = 0x800A11E4;  // halfword

// The CD transfer's words.
inline constexpr std::uint32_t kTransferStatus = 0x800A1034;
inline constexpr std::uint32_t kTransferProgress = 0x800A1588;
inline constexpr std::uint32_t kTransferRetry = 0x800A15A8;

// The actors, their models and the mesh tables.
inline constexpr std::uint32_t kActorTable = 0x800C2EA0;
inline constexpr std::uint32_t kPlayerRecord = 0x800B2188;
inline constexpr std::uint32_t kActorList = 0x800B18A8;  // zero-ended
inline constexpr std::uint32_t kPartList = 0x800A4298;   // zero-ended within its 65 words
inline constexpr std::uint32_t kPartListEnd = 0x800A439C;
inline constexpr std::uint32_t kPosedPartTable = 0x800A9618;
inline constexpr std::uint32_t kModelTables = 0x800C7268;
inline constexpr std::uint32_t kSceneList = 0x800BB3CC;
inline constexpr std::uint32_t kSlotIndexArray = 0x800A11CC;  // the address of the meshes' slot-index array
inline constexpr std::uint32_t kTextureTable = 0x800CD200;
inline constexpr std::uint32_t kStaticDepthTable = 0x800A12F8;
inline constexpr std::uint32_t kStaticFarLimit = 0x800A135C;
inline constexpr std::uint32_t kRigidDepthTable = 0x800A1108;
inline constexpr std::uint32_t kRigidFarLimit = 0x800A1184;

// The scratchpad words the mesh routines and the motion rules share. The
// scratchpad's first words hold s0..s6 while a mesh routine runs.
inline constexpr std::uint32_t kScratchpad = 0x1F800000;
inline constexpr std::uint32_t kClutWord = 0x1F800020;
inline constexpr std::uint32_t kPageWord = 0x1F800024;
inline constexpr std::uint32_t kPageHalf = 0x1F800026;
inline constexpr std::uint32_t kResultWord = 0x1F800028;
inline constexpr std::uint32_t kBlendWord = 0x1F80002C;
inline constexpr std::uint32_t kQuadCommand = 0x1F800030;
inline constexpr std::uint32_t kTriangleCommand = 0x1F800034;
inline constexpr std::uint32_t kNearLimit = 0x1F800038;  // the call's near depth limit
inline constexpr std::uint32_t kTextureOffset = 0x1F80003C;
inline constexpr std::uint32_t kOrderingTable = 0x1F800040;
// The slot pools and their returned and free lists.
inline constexpr std::uint32_t kPool0Base = 0x1F800044;
inline constexpr std::uint32_t kPool1Base = 0x1F800048;
inline constexpr std::uint32_t kReturnedCursor = 0x1F80004C;
inline constexpr std::uint32_t kFreeCursor = 0x1F800050;
inline constexpr std::uint32_t kCallReturn = 0x1F800054;
// The screen bounds.
inline constexpr std::uint32_t kColumnLow = 0x1F800060;
inline constexpr std::uint32_t kColumnHigh = 0x1F800064;
inline constexpr std::uint32_t kRowLow = 0x1F800068;
inline constexpr std::uint32_t kRowHigh = 0x1F80006C;
inline constexpr std::uint32_t kStagedCorners = 0x1F800070;  // the vertex addresses of the next polygon
inline constexpr std::uint32_t kFixedClut = 0x1F800080;
inline constexpr std::uint32_t kSmallTexture = 0x1F800082;  // halfword
// The texture-coordinate carries a split leaves for its children: a fan's
// from the first word, quarters' from the second.
inline constexpr std::uint32_t kFanCarries = 0x1F800088;
inline constexpr std::uint32_t kQuarterCarries = 0x1F80008C;
inline constexpr std::uint32_t kSpareRegister = 0x1F80009C;
inline constexpr std::uint32_t kLevelChanged = 0x1F8000A0;  // byte
inline constexpr std::uint32_t kSplitFrame = 0x1F8000E4;    // the current corners open the first split frame
inline constexpr std::uint32_t kSplitStackTop = 0x1F800360;
inline constexpr std::uint32_t kCameraPosition = 0x1F800374;
inline constexpr std::uint32_t kCameraMatrix = 0x1F800394;

}  // namespace vlm::guest
