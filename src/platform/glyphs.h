#pragma once
// The code page 437 line-drawing characters the screens are drawn with, by
// name. Double lines frame pop-up boxes and the mode screens; single lines draw
// the keypad and the status panel.
namespace kr7q::glyph {

// Double lines.
constexpr char kDoubleH = '\xCD';        // ═
constexpr char kDoubleV = '\xBA';        // ║
constexpr char kDoubleTopLeft = '\xC9';  // ╔
constexpr char kDoubleTopRight = '\xBB'; // ╗
constexpr char kDoubleBotLeft = '\xC8';  // ╚
constexpr char kDoubleBotRight = '\xBC'; // ╝
constexpr char kDoubleTeeDown = '\xCB';  // ╦
constexpr char kDoubleTeeUp = '\xCA';    // ╩

// Single lines.
constexpr char kSingleH = '\xC4';        // ─
constexpr char kSingleV = '\xB3';        // │
constexpr char kSingleTopLeft = '\xDA';  // ┌
constexpr char kSingleTopRight = '\xBF'; // ┐
constexpr char kSingleBotLeft = '\xC0';  // └
constexpr char kSingleBotRight = '\xD9'; // ┘
constexpr char kSingleTeeDown = '\xC2';  // ┬
constexpr char kSingleTeeUp = '\xC1';    // ┴
constexpr char kSingleTeeRight = '\xC3'; // ├
constexpr char kSingleTeeLeft = '\xB4';  // ┤
constexpr char kSingleCross = '\xC5';    // ┼

// The screen cell value of a glyph (Screen::putch takes 0..255).
constexpr int cell(char g) { return static_cast<unsigned char>(g); }

}  // namespace kr7q::glyph
