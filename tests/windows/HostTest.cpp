// The component library on the Windows host: texts in the system's ANSI
// code page (here Korean, 949), and controls with windows of the system.
#include <gtest/gtest.h>
#include <vcl.h>

#include <commctrl.h>  // after windows.h, which it needs

#include <memory>
#include <string>

namespace {

struct AnsiCase {
  std::string ansi;
  std::u16string text;
};

TEST(HostText, AnsiStringsAreInTheSystemsCodePage) {
  ASSERT_EQ(GetACP(), 949u) << "a Korean system is expected (under Wine: LC_ALL=ko_KR.UTF-8)";
  const AnsiCase cases[] = {
      {"AUTORUN.BIN", u"AUTORUN.BIN"},
      {"", u""},
      {"\xb1\xbc\xb8\xb2", u"굴림"},
      {"\xb5\xe5\xb6\xf3\xc0\xcc\xba\xea\xb8\xa6 \xc3\xa3\xc0\xbb \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.",
       u"드라이브를 찾을 수 없습니다."},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeString(AnsiString(c.ansi)).str(), c.text) << c.ansi;
    EXPECT_EQ(AnsiString(UnicodeString(c.text)).str(), c.ansi) << c.ansi;
  }
  // What the code page lacks becomes the system's default character.
  EXPECT_EQ(AnsiString(UnicodeString(u"\u0E01\u0E02")).str(), "??");
}

TEST(HostWindows, AControlsHandleIsAWindowThatPassesMessagesToIt) {
  auto bar = std::make_unique<TProgressBar>(nullptr);
  HWND window = bar->Handle;
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(SendMessageA(window, PBM_SETBARCOLOR, 0, RGB(0, 104, 181)), static_cast<LRESULT>(CLR_DEFAULT));
  EXPECT_EQ(bar->BarColor, static_cast<TColor>(RGB(0, 104, 181)));
  EXPECT_EQ(SendMessageA(window, PBM_SETBARCOLOR, 0, CLR_DEFAULT), static_cast<LRESULT>(RGB(0, 104, 181)));
  EXPECT_EQ(bar->BarColor, clDefault);

  auto other = std::make_unique<TProgressBar>(nullptr);
  EXPECT_NE(other->Handle, window);
  bar.reset();
  EXPECT_FALSE(IsWindow(window)) << "the window goes with its control";
  EXPECT_TRUE(IsWindow(other->Handle));
}

}  // namespace
