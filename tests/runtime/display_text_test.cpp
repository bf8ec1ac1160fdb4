#include "core/runtime/display_text.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

#define FFFD "\xEF\xBF\xBD"

TEST(DisplayText, HostileNamesBecomeOneLineOfPlainValidText) {
  const struct {
    const char* name;
    std::string received;
    std::string shown;
  } cases[] = {
      {"plain", "iPad Pro", "iPad Pro"},
      {"accents and emoji", "J\xC3\xBCrgen \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
       "J\xC3\xBCrgen \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"right-to-left letters", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"colour escape", "\x1B[31mred\x1B[0m", FFFD "[31mred" FFFD "[0m"},
      {"clear screen", "\x1B[2J\x1B[H", FFFD "[2J" FFFD "[H"},
      {"title escape ended by BEL", "\x1B]0;owned\x07", FFFD "]0;owned" FFFD},
      {"CR rewrites the line", "Tablet\rApproved", "Tablet" FFFD "Approved"},
      {"LF adds a line", "Tablet\nSession approved", "Tablet" FFFD "Session approved"},
      {"tab, NUL and DEL", std::string("a\tb\0c\x7F", 6), "a" FFFD "b" FFFD "c" FFFD},
      {"C1 CSI",
       "x\xC2\x9B"
       "31m",
       "x" FFFD "31m"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a" FFFD "b" FFFD},
      {"bidi override",
       "Tablet\xE2\x80\xAE"
       "exe.txt",
       "Tablet" FFFD "exe.txt"},
      {"bidi embeddings and pop",
       "\xE2\x80\xAA"
       "a\xE2\x80\xAB"
       "b\xE2\x80\xAC",
       FFFD "a" FFFD "b" FFFD},
      {"bidi isolates",
       "\xE2\x81\xA6"
       "a\xE2\x81\xA7"
       "b\xE2\x81\xA8"
       "c\xE2\x81\xA9",
       FFFD "a" FFFD "b" FFFD "c" FFFD},
      {"invalid byte",
       "a\xFF"
       "b",
       "a" FFFD "b"},
      {"truncated sequence", "a\xE2\x82", "a" FFFD FFFD},
      {"overlong slash", "\xC0\xAF", FFFD FFFD},
      {"surrogate", "\xED\xA0\x80", FFFD FFFD FFFD},
      {"HTML", "<b>x</b><img src=\"file:///etc/passwd\">",
       "<b>x</b><img src=\"file:///etc/passwd\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displayText(c.received), c.shown);
  }
}

}  // namespace
}  // namespace orvel
