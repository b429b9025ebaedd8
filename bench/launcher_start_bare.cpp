// The floor of the launcher's start benchmark: a bare Direct2D window of the
// launcher's default client size (1000 x 640 DIPs) that loads only the background
// picture from the executable's resources (the same RCDATA resource and WIC path as
// the renderer) and draws it once to cover the window, nothing else. It closes on
// WM_CLOSE like the launcher, so the probe (launcher_start_bench) treats both alike.
//   launcher_start_bare.exe
#include <windows.h>

#include <d2d1.h>
#include <wincodec.h>

#include <algorithm>

#include "core/handle.h"
#include "ui/render/renderer.h"

namespace {

using dl::ComPtr;

// The probe in launcher_start_bench.cpp finds the window by this exact class name, so a change
// here needs the same change there.
constexpr wchar_t kClassName[] = L"DuskmereBareBackground";
constexpr int kWidthDips = 1000, kHeightDips = 640;

// The factories and the decoded picture last for the whole run. The target and the bitmap made
// from it depend on the display device, so they are created together in Paint and dropped
// together.
struct Bare {
  ComPtr<ID2D1Factory> factory;
  ComPtr<IWICImagingFactory> wic;
  ComPtr<IWICBitmapSource> picture;  // decoded once, as the renderer keeps it
  ComPtr<ID2D1HwndRenderTarget> target;
  ComPtr<ID2D1Bitmap> bitmap;
};
// WindowProc reaches the state through this pointer. It is set before the window exists and
// cleared before the state is released.
Bare* g_bare = nullptr;

// Each step runs only if the ones before it succeeded, and a missing resource leaves data null,
// which ends the chain first. The stream reads the resource memory in place. WICBitmapCacheOnLoad
// converts all pixels here, so a paint does no decoding.
bool DecodeBackground(Bare& bare) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(dl::ui::image::kBackground),
                               MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = info ? ::LoadResource(module, info) : nullptr;
  auto* data = static_cast<BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  ComPtr<IWICBitmap> decoded;
  if (!data || FAILED(bare.wic->CreateStream(stream.Put())) ||
      FAILED(stream->InitializeFromMemory(data, ::SizeofResource(module, info))) ||
      FAILED(bare.wic->CreateDecoderFromStream(stream.Get(), nullptr,
                                               WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put())) ||
      FAILED(bare.wic->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(
          bare.wic->CreateBitmapFromSource(converter.Get(), WICBitmapCacheOnLoad, decoded.Put())))
    return false;
  bare.picture = decoded.As<IWICBitmapSource>();
  return true;
}

void Paint(HWND window, Bare& bare) {
  RECT client{};
  ::GetClientRect(window, &client);
  // The first paint creates the target, so its cost counts towards the painted time. The size is
  // in pixels, and passing the window's DPI makes later drawing coordinates DIPs.
  if (!bare.target) {
    const float dpi = static_cast<float>(::GetDpiForWindow(window));
    const auto properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi, dpi);
    const auto size =
        D2D1::SizeU(static_cast<UINT32>(client.right), static_cast<UINT32>(client.bottom));
    if (FAILED(bare.factory->CreateHwndRenderTarget(
            properties, D2D1::HwndRenderTargetProperties(window, size), bare.target.Put())) ||
        FAILED(
            bare.target->CreateBitmapFromWicBitmap(bare.picture.Get(), nullptr, bare.bitmap.Put())))
      return;
  }
  const D2D1_SIZE_F area = bare.target->GetSize();
  const D2D1_SIZE_F picture = bare.bitmap->GetSize();
  // The larger ratio makes the picture cover both sides. A 1920 x 1080 picture on 1000 x 640 gives
  // 0.521 and 0.593; 0.593 scales it to about 1138 x 640, and the centred rectangle runs from -69
  // to 1069, cut off at the edges.
  const float scale = std::max(area.width / picture.width, area.height / picture.height);
  const float w = picture.width * scale, h = picture.height * scale;
  bare.target->BeginDraw();
  bare.target->Clear(D2D1::ColorF(0x06100E));
  bare.target->DrawBitmap(bare.bitmap.Get(),
                          D2D1::RectF((area.width - w) / 2, (area.height - h) / 2,
                                      (area.width + w) / 2, (area.height + h) / 2));
  // A lost device shows up only here. The bitmap belongs to the lost target, so both go, and the
  // next WM_PAINT builds them again from the kept picture.
  if (bare.target->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
    bare.bitmap.Reset();
    bare.target.Reset();
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    // Reports the background as erased, since Paint clears the whole target itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      ::BeginPaint(window, &paint);
      if (g_bare) Paint(window, *g_bare);
      ::EndPaint(window, &paint);
      return 0;
    }
    // WM_CLOSE takes the default path, which destroys the window and so leads here; the quit
    // message then ends the loop in wWinMain.
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The launcher's own process settings that change what a window costs.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The WIC factory below is a COM object, so COM has to be ready first.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    return 1;
  Bare bare;
  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                               bare.factory.PutVoid())) ||
      FAILED(::CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), bare.wic.PutVoid())) ||
      !DecodeBackground(bare))
    return 1;
  g_bare = &bare;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (!::RegisterClassExW(&windowClass)) return 1;
  // At 144 DPI, 1000 x 640 DIPs become 1500 x 960 pixels. The popup style adds no frame, so the
  // window size is also the client size.
  const int dpi = static_cast<int>(::GetDpiForSystem());
  const int width = ::MulDiv(kWidthDips, dpi, 96), height = ::MulDiv(kHeightDips, dpi, 96);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  HWND window = ::CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"Bare background", WS_POPUP,
                                  work.left + ((work.right - work.left) - width) / 2,
                                  work.top + ((work.bottom - work.top) - height) / 2, width, height,
                                  nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ::ShowWindow(window, SW_SHOW);

  MSG message{};
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  g_bare = nullptr;
  // Releases the COM objects while COM is still initialized. Left to its destructor, the local
  // would release them after CoUninitialize.
  bare = Bare{};
  ::CoUninitialize();
  return 0;
}
