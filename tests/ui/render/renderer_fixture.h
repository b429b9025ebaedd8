// A renderer on the test program's own resources (the launcher's artwork), COM for
// the test thread, a temporary folder, and a reader for the PNG files it writes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "ui/render/renderer.h"

namespace dl::testing {

// The pixels of a PNG file, 0xRRGGBB per pixel (alpha dropped).
struct Pixels {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint32_t> rgb;

  // Returns the colour at device pixel (x, y).
  std::uint32_t At(UINT x, UINT y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// Reads a PNG file with WIC; fails the test when it cannot.
Pixels ReadPng(const std::wstring& path);

// Returns whether two colours differ by at most tolerance in every channel.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance);

// A test with a ready Renderer and a temporary folder.
class RendererTest : public TempFolderTest {
 protected:
  void SetUp() override;

  // Renders draw at width x height pixels and dpi into a PNG and reads it back.
  Pixels Render(UINT width, UINT height, float dpi, const std::function<void(ui::Renderer&)>& draw,
                const std::wstring& name = L"out.png");

  ui::Renderer renderer_;
};

}  // namespace dl::testing
