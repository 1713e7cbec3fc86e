// The GEM metafile, as every program of the project reads or writes it: a
// header of 16-bit words, then records of an opcode, a vertex count, an
// integer count and a sub-opcode, the vertices (x, y pairs) and the
// integers, and the end word. Words are low byte first in files from PCs,
// high byte first in files from Atari machines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats::gem {

// ---------------------------------------------------------------- header

inline constexpr std::int16_t kIdentifier = -1;       // word 0: FFFF
inline constexpr std::int16_t kHeaderLength = 14;     // the shortest header, in words
inline constexpr std::int16_t kVersion = 101;         // 1.01
inline constexpr std::int16_t kEndOfFile = -1;        // the word after the last record

// Word 3: how coordinates are to be read.
inline constexpr std::int16_t kNormalizedCoordinates = 0;  // 0 to 32767 across and up, origin bottom left
inline constexpr std::int16_t kRasterCoordinates = 2;      // device units, origin top left

// Where each field of the header lies, in words from its start.
namespace header {
inline constexpr std::size_t kIdentifierWord = 0;
inline constexpr std::size_t kLengthWord = 1;
inline constexpr std::size_t kVersionWord = 2;
inline constexpr std::size_t kCoordinatesWord = 3;
inline constexpr std::size_t kMinXWord = 4;  // the extents: min X, min Y, max X, max Y
inline constexpr std::size_t kMinYWord = 5;
inline constexpr std::size_t kMaxXWord = 6;
inline constexpr std::size_t kMaxYWord = 7;
inline constexpr std::size_t kPageWidthWord = 8;  // tenths of a millimetre
inline constexpr std::size_t kPageHeightWord = 9;
inline constexpr std::size_t kWindowLowerLeftXWord = 10;  // the coordinate window
inline constexpr std::size_t kWindowLowerLeftYWord = 11;
inline constexpr std::size_t kWindowUpperRightXWord = 12;
inline constexpr std::size_t kWindowUpperRightYWord = 13;
}  // namespace header

// ---------------------------------------------------------------- records

// opcode, vertex count, integer count, sub-opcode
inline constexpr std::size_t kRecordHeadWords = 4;

// VDI opcodes.
namespace opcode {
inline constexpr std::int16_t kEscape = 5;
inline constexpr std::int16_t kPolyline = 6;
inline constexpr std::int16_t kPolymarker = 7;
inline constexpr std::int16_t kText = 8;
inline constexpr std::int16_t kFilledArea = 9;
inline constexpr std::int16_t kGdp = 11;  // generalized drawing primitive, by sub-opcode
inline constexpr std::int16_t kTextHeight = 12;
inline constexpr std::int16_t kTextRotation = 13;
inline constexpr std::int16_t kColorRepresentation = 14;
inline constexpr std::int16_t kLineType = 15;
inline constexpr std::int16_t kLineWidth = 16;
inline constexpr std::int16_t kLineColor = 17;
inline constexpr std::int16_t kMarkerType = 18;
inline constexpr std::int16_t kMarkerHeight = 19;
inline constexpr std::int16_t kMarkerColor = 20;
inline constexpr std::int16_t kTextFont = 21;
inline constexpr std::int16_t kTextColor = 22;
inline constexpr std::int16_t kFillInterior = 23;
inline constexpr std::int16_t kFillStyle = 24;
inline constexpr std::int16_t kFillColor = 25;
inline constexpr std::int16_t kWritingMode = 32;
inline constexpr std::int16_t kTextAlignment = 39;
inline constexpr std::int16_t kFillPerimeter = 104;
inline constexpr std::int16_t kTextEffects = 106;
inline constexpr std::int16_t kTextPoint = 107;
inline constexpr std::int16_t kLineEnds = 108;
inline constexpr std::int16_t kUserLineStyle = 113;
inline constexpr std::int16_t kClip = 129;
}  // namespace opcode

// Sub-opcodes of opcode::kEscape.
namespace escape {
// A GEM bit image (.IMG) file drawn into a rectangle: the two corners as
// vertices; integers: aspect flag, x and y scaling, horizontal and
// vertical alignment, then the file's name a character a word.
inline constexpr std::int16_t kBitImage = 23;
inline constexpr std::size_t kBitImageNameFirst = 5;
}  // namespace escape

// Sub-opcodes of opcode::kGdp.
namespace gdp {
inline constexpr std::int16_t kBar = 1;
inline constexpr std::int16_t kArc = 2;
inline constexpr std::int16_t kPie = 3;
inline constexpr std::int16_t kCircle = 4;
inline constexpr std::int16_t kEllipse = 5;
inline constexpr std::int16_t kEllipticalArc = 6;
inline constexpr std::int16_t kEllipticalPie = 7;
inline constexpr std::int16_t kRoundedRectangle = 8;
inline constexpr std::int16_t kFilledRoundedRectangle = 9;
inline constexpr std::int16_t kJustifiedText = 10;
}  // namespace gdp

// Where a GDP record keeps its geometry: words of its vertices (x, y
// pairs; the centre or first corner at words 0 and 1) and of its
// integers.
namespace layout {
inline constexpr std::size_t kSecondCornerX = 2;  // bars and rectangles: the other corner at 2, 3
inline constexpr std::size_t kEllipseRadiusX = 2;  // ellipses and elliptical arcs: the radii at 2, 3
inline constexpr std::size_t kEllipseRadiusY = 3;
inline constexpr std::size_t kCircleRadius = 4;  // circles: the third vertex's x
inline constexpr std::size_t kArcRadius = 6;     // arcs and pies: the fourth vertex's x
inline constexpr std::size_t kStartAngle = 0;    // integers: tenths of a degree
inline constexpr std::size_t kEndAngle = 1;
inline constexpr std::size_t kJustifiedTextFirst = 2;  // integers: after the word and character spacing flags
}  // namespace layout

// Attribute values the records carry.
namespace writing_mode {
inline constexpr std::int16_t kReplace = 1;
inline constexpr std::int16_t kTransparent = 2;
inline constexpr std::int16_t kXor = 3;
inline constexpr std::int16_t kReverseTransparent = 4;
}  // namespace writing_mode
namespace line_end {
inline constexpr std::int16_t kSquare = 0;
inline constexpr std::int16_t kArrow = 1;
inline constexpr std::int16_t kRounded = 2;
}  // namespace line_end
namespace interior {
inline constexpr std::int16_t kHollow = 0;
inline constexpr std::int16_t kSolid = 1;
inline constexpr std::int16_t kPattern = 2;
inline constexpr std::int16_t kHatch = 3;
}  // namespace interior
namespace line_type {
inline constexpr std::int16_t kSolid = 1;
inline constexpr std::int16_t kLongDash = 2;
inline constexpr std::int16_t kDot = 3;
inline constexpr std::int16_t kDashDot = 4;
inline constexpr std::int16_t kDash = 5;
inline constexpr std::int16_t kDashDotDot = 6;
inline constexpr std::int16_t kUser = 7;  // the pattern of opcode::kUserLineStyle
// Each type's pattern: a bit for each pixel along the line, high bit first.
inline constexpr std::array<std::uint16_t, 7> kPatterns{0xFFFF, 0xFFFF, 0xFFF0, 0xC0C0, 0xFF18, 0xFF00, 0xF198};
}  // namespace line_type
namespace marker {
inline constexpr std::int16_t kDot = 1;
inline constexpr std::int16_t kPlus = 2;
inline constexpr std::int16_t kAsterisk = 3;
inline constexpr std::int16_t kSquare = 4;
inline constexpr std::int16_t kDiagonalCross = 5;
inline constexpr std::int16_t kDiamond = 6;
}  // namespace marker
namespace color {
inline constexpr std::int16_t kWhite = 0;
inline constexpr std::int16_t kBlack = 1;
}  // namespace color
// opcode::kTextEffects: bits of its integer.
namespace text_effect {
inline constexpr int kBold = 1;
inline constexpr int kLight = 2;
inline constexpr int kItalic = 4;
inline constexpr int kUnderlined = 8;
inline constexpr int kOutlined = 16;
}  // namespace text_effect
inline constexpr std::int16_t kPerimeterOff = 0;
inline constexpr std::int16_t kPerimeterOn = 1;
// The sixteen colours a VDI device starts with, as red, green, blue.
inline constexpr std::array<std::array<int, 3>, 16> kDefaultColors{{{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0},
                                                             {0, 0, 255}, {0, 255, 255}, {255, 255, 0},
                                                             {255, 0, 255}, {192, 192, 192}, {128, 128, 128},
                                                             {128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {0, 128, 128},
                                                             {128, 128, 0}, {128, 0, 128}}};

// Colour levels of opcode::kColorRepresentation: thousandths.
inline constexpr int kFullLevel = 1000;

// ---------------------------------------------------------------- byte orders

constexpr std::int16_t LittleEndianWord(const std::uint8_t* b) { return static_cast<std::int16_t>(b[1] << 8 | b[0]); }
constexpr std::int16_t BigEndianWord(const std::uint8_t* b) { return static_cast<std::int16_t>(b[0] << 8 | b[1]); }

// The header length is small, so its zero byte tells the order of a file
// from its second word's two bytes.
constexpr bool IsBigEndian(const std::uint8_t* length_bytes) {
  int little = length_bytes[0] | length_bytes[1] << 8, big = length_bytes[0] << 8 | length_bytes[1];
  return little > 0x00FF && big <= 0x00FF;
}

}  // namespace formats::gem
