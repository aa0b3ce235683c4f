// Shared helpers of the module's unit tests: a fresh SfxState per test, and
// a hidden dialog-like window with the start dialog's destination box, text
// area and buttons for the passes and services that work on controls.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "sfx/sfx_state.h"
#include "sfx/win.h"

// Resets SfxState before and after each test.
class SfxStateTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSfxState(); }
  void TearDown() override { resetSfxState(); }
  SfxState& state() { return sfxState(); }
};

// A hidden top-level window with the start dialog's destination combo box
// and text area (QSFX_START_DESTINATION, QSFX_START_TEXT)
// (the log area), enough for the passes and the log service.
class TestWindow {
 public:
  TestWindow() {
    window_ = CreateWindowExA(0, "STATIC", "test", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    combo_ = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 300, 200, window_,
                             reinterpret_cast<HMENU>(INT_PTR(101)), GetModuleHandleA(nullptr),
                             nullptr);
    area_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_MULTILINE, 0, 0, 300, 100, window_,
                            reinterpret_cast<HMENU>(INT_PTR(103)), GetModuleHandleA(nullptr),
                            nullptr);
  }
  ~TestWindow() {
    if (window_) DestroyWindow(window_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND window() const { return window_; }
  HWND combo() const { return combo_; }
  HWND area() const { return area_; }

  std::string text() const { return windowText(window_); }
  std::string comboText() const { return windowText(combo_); }
  std::string areaText() const { return windowText(area_); }
  int comboCount() const { return int(SendMessageA(combo_, CB_GETCOUNT, 0, 0)); }
  std::string comboItem(int i) const {
    char buffer[1100] = {};
    SendMessageA(combo_, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }

  static std::string windowText(HWND window) {
    char buffer[8192] = {};
    GetWindowTextA(window, buffer, int(sizeof buffer));
    return buffer;
  }

 private:
  HWND window_ = nullptr;
  HWND combo_ = nullptr;
  HWND area_ = nullptr;
};
