/*
 * Turns drawings into pixels that tests can compare. Render has the renderer write a PNG into the
 * test's temporary folder, then ReadPng decodes that file through WIC into packed 0xRRGGBB values.
 * SetUp must run first: it initializes COM on the test thread, which ReadPng needs to create its
 * WIC factory, and it initializes the renderer that Render draws with.
 */
#include "renderer_fixture.h"

#include <wincodec.h>

#include <cstdlib>

#include "core/handle.h"

namespace dl::testing {

Pixels ReadPng(const std::wstring& path) {
  Pixels pixels;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), factory.PutVoid());
  // Each step runs only while hr is a success, so the first failing HRESULT is the one reported
  // below.
  if (SUCCEEDED(hr))
    hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, decoder.Put());
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.Put());
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.Put());
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                               nullptr, 0, WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) hr = converter->GetSize(&pixels.width, &pixels.height);
  // After a failure before GetSize the size is still 0 x 0, so this buffer is empty and CopyPixels
  // is skipped.
  std::vector<BYTE> bytes(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
  if (SUCCEEDED(hr))
    hr = converter->CopyPixels(nullptr, pixels.width * 4, static_cast<UINT>(bytes.size()),
                               bytes.data());
  EXPECT_TRUE(SUCCEEDED(hr)) << "cannot read the PNG file, HRESULT " << std::hex << hr;
  if (FAILED(hr)) return {};
  pixels.rgb.resize(bytes.size() / 4);
  // The converted bytes come in the order blue, green, red, alpha: 5F 6F 1F FF becomes 0x1F6F5F.
  for (std::size_t i = 0; i < pixels.rgb.size(); ++i)
    pixels.rgb[i] = (bytes[i * 4 + 2] << 16) | (bytes[i * 4 + 1] << 8) | bytes[i * 4];
  return pixels;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    // The casts to int keep the difference signed; 0x10 - 0x12 in unsigned arithmetic would wrap
    // to a huge value.
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance)
      return false;
  }
  return true;
}

void RendererTest::SetUp() {
  // The test thread stays in its apartment for the whole program, like a window thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(renderer_.Initialize(GetModuleHandleW(nullptr)));
}

Pixels RendererTest::Render(UINT width, UINT height, float dpi,
                            const std::function<void(ui::Renderer&)>& draw,
                            const std::wstring& name) {
  const std::wstring path = temp_ / name;
  EXPECT_TRUE(renderer_.RenderToPng(width, height, dpi, path, draw));
  return ReadPng(path);
}

}  // namespace dl::testing
