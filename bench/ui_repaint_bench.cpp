// Repaint cost of the renderer: a 1280 x 720 frame with the background, ten panels,
// twenty buttons and a page of text, drawn through a window target and through
// RenderToPng, beside a bare Direct2D loop that draws only the background bitmap and
// the same text (layouts made once). Prints milliseconds per frame, the ratios, and
// how many cached objects the renderer made after its first frame (goal: none).
//   wine ui_repaint_bench.exe [frames]
#include <windows.h>

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/handle.h"
#include "ui/render/renderer.h"
#include "ui/render/widgets.h"

namespace {

using dl::ComPtr;
using namespace dl::ui;

// The panel grid is laid out with fixed numbers for this size: the last panel ends at x 1264 and y
// 700. The summary wmain prints spells the size out again, so change them together.
constexpr UINT kWidth = 1280, kHeight = 720;

// The frame's texts: thirty lines of a news page and twenty button captions.
std::vector<std::wstring> PageLines() {
  std::vector<std::wstring> lines;
  // Thirty lines spread over ten panels give three rows of text in each.
  for (int i = 0; i < 30; ++i)
    lines.push_back(L"Line " + std::to_wstring(i + 1) +
                    L" of the patch notes: the mere is frozen no longer, lanterns drift on the "
                    L"water and the Sunken Keep opens its gates.");
  return lines;
}
std::wstring Caption(int i) { return L"Button " + std::to_wstring(i + 1); }

// Five columns and two rows, with a 16 unit gap between columns (252 - 236) and 20 between rows
// (330 - 310). Panel 7 is column 2 of row 1: x = 20 + 504 = 524, y = 60 + 330 = 390, so it spans
// 524 to 760 and 390 to 700. An index of 10 or more would fall below the frame.
RectF PanelRect(int i) {
  const float x = 20 + (i % 5) * 252.0f, y = 60 + (i / 5) * 330.0f;
  return {x, y, x + 236, y + 310};
}

// Draws between a begin and an end that the caller supplies, so the window and the PNG path share
// it. BareLoop::Initialize repeats the text offsets used here; a change to one needs the same
// change in the other for the ratios to stay meaningful.
void DrawFrame(Renderer& r, const std::vector<std::wstring>& lines) {
  widgets::Background(r, {0, 0, kWidth, kHeight});
  for (int i = 0; i < 10; ++i) widgets::Panel(r, PanelRect(i), i % 2 == 0);
  // Two buttons per panel, 46 apart and 38 high. Button 5 is the second one of panel 2: it starts
  // 54 above the panel's bottom and ends 16 above it.
  for (int i = 0; i < 20; ++i) {
    const RectF panel = PanelRect(i / 2);
    const float y = panel.bottom - 100 + (i % 2) * 46.0f;
    widgets::Button(r, {panel.left + 20, y, panel.right - 20, y + 38}, Caption(i), {}, 15);
  }
  const TextStyle body{false, 13, 400, 0, 0, false, true};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RectF panel = PanelRect(static_cast<int>(i % 10));
    const float y = panel.top + 16 + static_cast<float>(i / 10) * 20;
    r.DrawText(lines[i], {panel.left + 16, y, panel.right - 16, y + 20}, body, colour::kBody, 1);
  }
}

// The floor: the background bitmap covering the window and pre-made text layouts.
class BareLoop {
 public:
  // Needs COM initialised on this thread, because the WIC factory comes from CoCreateInstance.
  // Everything Frame reuses is made here, which keeps creation cost out of the timed loop.
  bool Initialize(HWND window, const std::vector<std::wstring>& lines) {
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                 factory_.PutVoid())) ||
        FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(dwrite_.Put()))) ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), wic_.PutVoid())))
      return false;
    // At 96 DPI one Direct2D unit is one pixel, so the layout numbers apply unchanged.
    const auto properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96, 96);
    // The order matters: the brush and the background bitmap are both created from target_, and
    // the short-circuit stops before a null target could be used.
    if (FAILED(factory_->CreateHwndRenderTarget(
            properties, D2D1::HwndRenderTargetProperties(window, D2D1::SizeU(kWidth, kHeight)),
            target_.Put())) ||
        FAILED(target_->CreateSolidColorBrush(D2D1::ColorF(0xECE6D3), brush_.Put())) ||
        !LoadBackground())
      return false;
    ComPtr<IDWriteTextFormat> body, caption;
    dwrite_->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                              DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 13, L"en-us",
                              body.Put());
    dwrite_->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_SEMI_BOLD,
                              DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 15, L"en-us",
                              caption.Put());
    // Same boxes as in DrawFrame: a width of Width() - 32 matches its left + 16 to right - 16.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const RectF panel = PanelRect(static_cast<int>(i % 10));
      Add(lines[i], body.Get(), panel.left + 16, panel.top + 16 + static_cast<float>(i / 10) * 20,
          panel.Width() - 32, 20);
    }
    for (int i = 0; i < 20; ++i) {
      const RectF panel = PanelRect(i / 2);
      Add(Caption(i), caption.Get(), panel.left + 20, panel.bottom - 100 + (i % 2) * 46.0f,
          panel.Width() - 40, 38);
    }
    return true;
  }

  // Direct2D holds back errors of single drawing calls and reports them from EndDraw, so that one
  // result covers the frame.
  bool Frame() {
    target_->BeginDraw();
    target_->Clear(D2D1::ColorF(0x06100E));
    const D2D1_SIZE_F size = bitmap_->GetSize();
    // The larger ratio makes the bitmap cover the window and crops the overflow evenly. A 1920 x
    // 1200 bitmap gives max(0.667, 0.6), so it is drawn 1280 x 800, from y -40 to 760.
    const float scale = std::max(kWidth / size.width, kHeight / size.height);
    const float w = size.width * scale, h = size.height * scale;
    target_->DrawBitmap(bitmap_.Get(), D2D1::RectF((kWidth - w) / 2, (kHeight - h) / 2,
                                                   (kWidth + w) / 2, (kHeight + h) / 2));
    for (const Layout& layout : layouts_)
      target_->DrawTextLayout(D2D1::Point2F(layout.x, layout.y), layout.layout.Get(), brush_.Get());
    return SUCCEEDED(target_->EndDraw());
  }

 private:
  struct Layout {
    float x, y;
    ComPtr<IDWriteTextLayout> layout;
  };

  // Returns false when the resource is absent or a decoding step fails. Must run after wic_ and
  // target_ exist.
  bool LoadBackground() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(10));
    // Resource memory belongs to the loaded module and is not freed here. The WIC stream reads it
    // in place instead of copying it.
    auto* data = static_cast<BYTE*>(info ? LockResource(LoadResource(module, info)) : nullptr);
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    // Each step consumes the object made by the one before. The conversion to premultiplied 32-bit
    // BGRA is there because Direct2D does not accept every format a decoder may deliver. The
    // finished bitmap holds its own pixels, so the WIC objects can go when the function returns.
    return data && SUCCEEDED(wic_->CreateStream(stream.Put())) &&
           SUCCEEDED(stream->InitializeFromMemory(data, SizeofResource(module, info))) &&
           SUCCEEDED(wic_->CreateDecoderFromStream(
               stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Put())) &&
           SUCCEEDED(decoder->GetFrame(0, frame.Put())) &&
           SUCCEEDED(wic_->CreateFormatConverter(converter.Put())) &&
           SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                           WICBitmapDitherTypeNone, nullptr, 0,
                                           WICBitmapPaletteTypeCustom)) &&
           SUCCEEDED(target_->CreateBitmapFromWicBitmap(converter.Get(), nullptr, bitmap_.Put()));
  }

  // Only layouts that were really created enter layouts_, so Frame can draw each entry without a
  // null check.
  void Add(const std::wstring& text, IDWriteTextFormat* format, float x, float y, float w,
           float h) {
    Layout layout{x, y, {}};
    if (SUCCEEDED(dwrite_->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format,
                                            w, h, layout.layout.Put())))
      layouts_.push_back(std::move(layout));
  }

  ComPtr<ID2D1Factory> factory_;
  ComPtr<IDWriteFactory> dwrite_;
  ComPtr<IWICImagingFactory> wic_;
  // brush_ and bitmap_ belong to this target and work only with it; replacing the target means
  // making both again.
  ComPtr<ID2D1HwndRenderTarget> target_;
  ComPtr<ID2D1SolidColorBrush> brush_;
  ComPtr<ID2D1Bitmap> bitmap_;
  std::vector<Layout> layouts_;
};

HWND MakeWindow(const wchar_t* title) {
  RECT rect{0, 0, kWidth, kHeight};
  // Grows the rectangle by whatever frame the style has, so that the client area, not the outer
  // window, measures kWidth x kHeight.
  AdjustWindowRect(&rect, WS_POPUP, FALSE);
  // STATIC is a class the system registers, so no window class or procedure is needed here.
  HWND window =
      CreateWindowExW(0, L"STATIC", title, WS_POPUP | WS_VISIBLE, 0, 0, rect.right - rect.left,
                      rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  return window;
}

// Times the whole run and divides, so clock reads do not weigh on single frames. frames is the
// divisor and must be above zero.
template <typename F>
double MillisecondsPerFrame(int frames, F&& frame) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / frames;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int frames = argc > 1 ? _wtoi(argv[1]) : 100;
  // Has to precede bare.Initialize, which creates a COM object.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::vector<std::wstring> lines = PageLines();
  HWND rendererWindow = MakeWindow(L"renderer");
  HWND bareWindow = MakeWindow(L"bare");
  Renderer renderer;
  BareLoop bare;
  if (!renderer.Initialize(GetModuleHandleW(nullptr)) || !bare.Initialize(bareWindow, lines)) {
    std::fprintf(stderr, "cannot initialise Direct2D\n");
    return 1;
  }
  auto windowFrame = [&] {
    renderer.BeginDraw(rendererWindow);
    DrawFrame(renderer, lines);
    renderer.EndDraw();
  };
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring png = std::wstring(temp) + L"ui_repaint_bench.png";
  // Draws through the Renderer that RenderToPng hands to the callback. Each call uses the same
  // path, so one file is left to delete at the end.
  auto pngFrame = [&] {
    renderer.RenderToPng(kWidth, kHeight, 96, png, [&](Renderer& r) { DrawFrame(r, lines); });
  };

  // Warm up every path, then count what the renderer makes from here on.
  windowFrame();
  pngFrame();
  bare.Frame();
  // A running total; only the difference between two calls is used.
  auto made = [&] {
    const RendererCounters& c = renderer.Counters();
    return c.textFormats + c.geometries + c.bitmaps + c.brushes + c.targets;
  };

  double rendererMs = 0, bareMs = 0, pngMs = 0;
  int windowMade = 0;
  const int rounds = 4;  // alternate the loops so drift hits both alike
  for (int round = 0; round < rounds; ++round) {
    // Read right before the window loop and compared right after it, so objects made by the PNG
    // frames later in the round are not counted.
    const int before = made();
    // Dividing each round's mean by rounds makes the sum the mean over all rounds. With 100 frames
    // a round has 100 / 4 = 25 window frames; the integer division drops a remainder.
    rendererMs += MillisecondsPerFrame(frames / rounds, windowFrame) / rounds;
    windowMade += made() - before;
    bareMs += MillisecondsPerFrame(frames / rounds, [&] { bare.Frame(); }) / rounds;
    // The PNG path gets a tenth of the frames, but at least one: 25 / 10 gives 2 per round.
    pngMs += MillisecondsPerFrame(std::max(1, frames / rounds / 10), pngFrame) / rounds;
  }

  std::printf("frame: 1280 x 720 at 96 DPI, background, 10 panels, 20 buttons, 30 text lines\n");
  std::printf("renderer, window target:  %8.3f ms/frame\n", rendererMs);
  std::printf("bare Direct2D loop:       %8.3f ms/frame\n", bareMs);
  std::printf("renderer, RenderToPng:    %8.3f ms/frame (software target and PNG encoding)\n",
              pngMs);
  // A ratio of 1 would mean the renderer costs no more than the bare loop, which draws no panels
  // or button shapes.
  std::printf("ratio window/bare:        %8.2f\n", rendererMs / bareMs);
  std::printf("ratio RenderToPng/bare:   %8.2f\n", pngMs / bareMs);
  std::printf(
      "formats, geometries, bitmaps, brushes, targets made by window repaints after "
      "the first: %d\n",
      windowMade);
  DeleteFileW(png.c_str());
  DestroyWindow(rendererWindow);
  DestroyWindow(bareWindow);
  return 0;
}
