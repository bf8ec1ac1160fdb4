#include "platform/x11/mac_keysyms.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace orvel {

namespace {

constexpr std::array<MacKeysyms, 128> table() {
  std::array<MacKeysyms, 128> t{};
  const auto letter = [&](int code, char c) {
    t[code] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c - 'a' + 'A')};
  };
  const auto same = [&](int code, std::uint32_t sym) { t[code] = {sym, sym}; };
  letter(0, 'a'), letter(1, 's'), letter(2, 'd'), letter(3, 'f'), letter(4, 'h');
  letter(5, 'g'), letter(6, 'z'), letter(7, 'x'), letter(8, 'c'), letter(9, 'v');
  letter(11, 'b'), letter(12, 'q'), letter(13, 'w'), letter(14, 'e'), letter(15, 'r');
  letter(16, 'y'), letter(17, 't'), letter(31, 'o'), letter(32, 'u'), letter(34, 'i');
  letter(35, 'p'), letter(37, 'l'), letter(38, 'j'), letter(40, 'k'), letter(45, 'n');
  letter(46, 'm');
  t[10] = {XK_section, XK_plusminus};
  t[18] = {XK_1, XK_exclam}, t[19] = {XK_2, XK_at}, t[20] = {XK_3, XK_numbersign};
  t[21] = {XK_4, XK_dollar}, t[22] = {XK_6, XK_asciicircum}, t[23] = {XK_5, XK_percent};
  t[24] = {XK_equal, XK_plus}, t[25] = {XK_9, XK_parenleft}, t[26] = {XK_7, XK_ampersand};
  t[27] = {XK_minus, XK_underscore}, t[28] = {XK_8, XK_asterisk};
  t[29] = {XK_0, XK_parenright}, t[30] = {XK_bracketright, XK_braceright};
  t[33] = {XK_bracketleft, XK_braceleft}, t[39] = {XK_apostrophe, XK_quotedbl};
  t[41] = {XK_semicolon, XK_colon}, t[42] = {XK_backslash, XK_bar};
  t[43] = {XK_comma, XK_less}, t[44] = {XK_slash, XK_question};
  t[47] = {XK_period, XK_greater}, t[50] = {XK_grave, XK_asciitilde};
  same(36, XK_Return), t[48] = {XK_Tab, XK_ISO_Left_Tab}, same(49, XK_space);
  same(51, XK_BackSpace), same(53, XK_Escape);
  t[54] = {XK_Super_R, XK_Super_L}, same(55, XK_Super_L), same(56, XK_Shift_L);
  same(57, XK_Caps_Lock), same(58, XK_Alt_L), same(59, XK_Control_L);
  t[60] = {XK_Shift_R, XK_Shift_L}, t[61] = {XK_Alt_R, XK_Alt_L};
  t[62] = {XK_Control_R, XK_Control_L};
  same(64, XK_F17), same(65, XK_KP_Decimal), same(67, XK_KP_Multiply), same(69, XK_KP_Add);
  same(71, XK_Num_Lock), same(72, XF86XK_AudioRaiseVolume), same(73, XF86XK_AudioLowerVolume);
  same(74, XF86XK_AudioMute), same(75, XK_KP_Divide), same(76, XK_KP_Enter);
  same(78, XK_KP_Subtract), same(79, XK_F18), same(80, XK_F19), same(81, XK_KP_Equal);
  same(82, XK_KP_0), same(83, XK_KP_1), same(84, XK_KP_2), same(85, XK_KP_3);
  same(86, XK_KP_4), same(87, XK_KP_5), same(88, XK_KP_6), same(89, XK_KP_7);
  same(90, XK_F20), same(91, XK_KP_8), same(92, XK_KP_9), same(93, XK_yen);
  t[94] = {XK_backslash, XK_underscore}, same(95, XK_KP_Separator);
  same(96, XK_F5), same(97, XK_F6), same(98, XK_F7), same(99, XK_F3), same(100, XK_F8);
  same(101, XK_F9), same(102, XK_Eisu_toggle), same(103, XK_F11);
  same(104, XK_Hiragana_Katakana), same(105, XK_F13), same(106, XK_F16), same(107, XK_F14);
  same(109, XK_F10), same(110, XK_Menu), same(111, XK_F12), same(113, XK_F15);
  // The Help key sits where PC keyboards have Insert.
  same(114, XK_Insert), same(115, XK_Home), same(116, XK_Prior), same(117, XK_Delete);
  same(118, XK_F4), same(119, XK_End), same(120, XK_F2), same(121, XK_Next), same(122, XK_F1);
  same(123, XK_Left), same(124, XK_Right), same(125, XK_Down), same(126, XK_Up);
  return t;
}

constexpr auto keysyms = table();

}  // namespace

MacKeysyms macKeysyms(std::uint16_t macKeyCode) {
  return macKeyCode < keysyms.size() ? keysyms[macKeyCode] : MacKeysyms{};
}

bool isMacModifierKey(std::uint16_t macKeyCode) {
  return macKeyCode >= 54 && macKeyCode <= 63;
}

bool isMacLetterKey(std::uint16_t macKeyCode) {
  const auto plain = macKeysyms(macKeyCode).plain;
  return plain >= XK_a && plain <= XK_z;
}

}  // namespace orvel
