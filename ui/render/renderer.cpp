/*
 * Draws shapes with Direct2D into a window or a PNG file. BeginDraw makes the window's target when
 * needed and points current_ at it, the shape methods draw into current_, and EndDraw finishes the
 * frame and brings it to the screen. The window is served by a frame buffer copied through GDI or,
 * failing that, by a Direct2D window target. RenderToPng runs the same shape methods on a software
 * target by swapping the shared state for a while. Initialize has to succeed first; a lost device
 * drops its resources, and the next BeginDraw builds them again.
 */
#include "ui/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/thread_name.h"

namespace dl::ui {

// The colour is packed as 0xRRGGBB: 0xE3BD69 has red 0xE3, or 227 / 255 = 0.89. The top byte is
// ignored, as alpha comes from opacity.
D2D1_COLOR_F ColourF(std::uint32_t colour, float opacity) noexcept {
  return D2D1::ColorF(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                      (colour & 0xFF) / 255.0f, opacity);
}

namespace {

D2D1_RECT_F ToD2D(RectF r) { return D2D1::RectF(r.left, r.top, r.right, r.bottom); }

// How far antialiasing may spread a shape beyond its geometry, in DIPs.
constexpr float kBleed = 2;

// A stroke lies half on each side of its line, so the box grows by half the width. Without that a
// horizontal line would have a box of no height.
RectF LineBounds(PointF p0, PointF p1, float width) {
  return RectF{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
               std::max(p0.y, p1.y)}
      .Inset(-width / 2);
}

}  // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() {
  // The preparation thread has to be done before the teardown goes on. Layouts, formats and fonts
  // are then let go ahead of the font loader, which they may still read through.
  if (prepared_.valid()) prepared_.wait();
  ReleaseDeviceResources();
  layouts_.clear();
  textFormats_.clear();
  displayFonts_.Reset();
  if (fontLoader_ && dwriteFactory_) dwriteFactory_->UnregisterFontFileLoader(fontLoader_.Get());
}

// ---------------------------------------------------------------- lifecycle

bool Renderer::Initialize(HINSTANCE instance) {
  instance_ = instance;
  // The factories come first, because the steps below use them, the preparation thread included.
  if (!CreateFactories()) return false;
  StartPreparing();
  LoadDisplayFont();
  // Must run before CreateRenderingParams, which reads clearType_.
  ReadClearTypeSetting();
  CreateRenderingParams();
  return true;
}

// Decoding the artwork and building the font fallback take a few hundred
// milliseconds under Wine; on their own thread they overlap with creating the
// window and its Direct2D target instead of delaying both.
void Renderer::StartPreparing() {
  // The thread works on its own copies of the instance and the factory pointer and touches no
  // member; its results come back only through the future. The async policy forces a real thread,
  // where a deferred one would do the work at the first get.
  prepared_ = std::async(std::launch::async, [instance = instance_, dwrite = dwriteFactory_] {
    NameThisThread(L"renderer preparation");
    Prepared prepared;
    prepared.images = DecodeImages(instance);
    prepared.fontFallback = CreateFontFallback(dwrite.Get());
    return prepared;
  });
}

// Takes over what the preparation thread made, waiting for it if it is not done yet
// (only a paint right after Initialize can come that early).
void Renderer::TakePrepared() const {
  if (!prepared_.valid()) return;
  try {
    // The get leaves the future invalid even when it throws, so this work is taken over once and
    // later calls return at the top.
    Prepared prepared = prepared_.get();
    images_ = std::move(prepared.images);
    fontFallback_ = std::move(prepared.fontFallback);
  } catch (...) {
    // Out of memory or no thread: no pictures and no emoji fallback, as when
    // decoding fails.
  }
}

// Stops at the first failure. The Direct2D factory is single-threaded, so it and the objects made
// from it must not be used by two threads at once. COM has to be initialised on the calling
// thread, or the WIC factory cannot be created.
bool Renderer::CreateFactories() {
  D2D1_FACTORY_OPTIONS options{};
  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                               d2dFactory_.PutVoid())))
    return false;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory5),
                                 reinterpret_cast<IUnknown**>(dwriteFactory_.Put()))))
    return false;
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(IWICImagingFactory), wicFactory_.PutVoid()));
}

void Renderer::ReadClearTypeSetting() {
  // These starting values stand if the system calls fail, which then means greyscale text.
  BOOL smoothing = FALSE;
  UINT type = 0;
  SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &smoothing, 0);
  SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0);
  clearType_ = smoothing && type == FE_FONTSMOOTHINGCLEARTYPE;
}

void Renderer::CreateRenderingParams() {
  ComPtr<IDWriteRenderingParams> defaults;
  // On failure renderingParams_ stays as it was, and PrepareTarget skips it when it is empty.
  if (FAILED(dwriteFactory_->CreateRenderingParams(defaults.Put()))) return;
  const float gamma = defaults->GetGamma();
  const float contrast = defaults->GetEnhancedContrast();
  // Level 0 and a flat pixel geometry take the colour fringes out of greyscale text.
  const float level = clearType_ ? defaults->GetClearTypeLevel() : 0.0f;
  const DWRITE_PIXEL_GEOMETRY geometry =
      clearType_ ? defaults->GetPixelGeometry() : DWRITE_PIXEL_GEOMETRY_FLAT;
  // Natural symmetric without grid fitting keeps glyph shapes identical at every DPI.
  ComPtr<IDWriteRenderingParams3> custom;
  // The contrast is passed twice, once for ClearType and once for greyscale text. If the custom
  // set is refused, the system's defaults serve instead.
  if (SUCCEEDED(dwriteFactory_->CreateCustomRenderingParams(
          gamma, contrast, contrast, level, geometry, DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC,
          DWRITE_GRID_FIT_MODE_DISABLED, custom.Put())))
    renderingParams_ = custom.As<IDWriteRenderingParams>();
  else
    renderingParams_ = defaults;
}

// Shared by the window's target and the PNG target, so dpi_ must already hold the value for the
// target in hand.
void Renderer::PrepareTarget(ID2D1RenderTarget* target) {
  target->SetDpi(dpi_, dpi_);
  target->SetTextAntialiasMode(clearType_ ? D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE
                                          : D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
  if (renderingParams_) target->SetTextRenderingParams(renderingParams_.Get());
}

bool Renderer::BeginDraw(HWND window) {
  if (!d2dFactory_) return false;
  // The target outlives the frame; it is made anew only after a loss or for another window.
  if (!target_ || window_ != window) {
    ReleaseDeviceResources();
    if (!(useFrameBuffer_ && CreateWindowTarget(window))) {
      // CreateWindowTarget can fail halfway with a device and context already stored, so these are
      // dropped before the plain window target is tried.
      ReleaseDeviceResources();
      if (!CreateHwndTarget(window)) return false;
    }
    ++counters_.targets;
    window_ = window;
  }
  current_ = target_.Get();
  // A clip left over from an unfinished frame would make OutsideClip skip shapes in this one.
  clips_.clear();
  target_->SetDpi(dpi_, dpi_);
  target_->BeginDraw();
  PrepareTarget(target_.Get());
  return true;
}

bool Renderer::CreateWindowTarget(HWND window) {
  // Hardware first; WARP where the machine has no Direct3D driver.
  static constexpr D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                  D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
  bool created = false;
  for (const D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    // Direct2D can only share a Direct3D device made with BGRA support.
    if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    kLevels, static_cast<UINT>(std::size(kLevels)),
                                    D3D11_SDK_VERSION, d3dDevice_.Put(), nullptr,
                                    d3dContext_.Put()))) {
      created = true;
      break;
    }
  }
  if (!created) return false;
  const auto dxgiDevice = d3dDevice_.As<IDXGIDevice>();
  ComPtr<ID2D1Device> d2dDevice;
  if (!dxgiDevice || FAILED(d2dFactory_->CreateDevice(dxgiDevice.Get(), d2dDevice.Put())) ||
      FAILED(d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context_.Put())))
    return false;
  RECT client{};
  GetClientRect(window, &client);
  // Needs the device and context made above. A client rectangle starts at 0,0, so right and bottom
  // are its width and height.
  if (!AttachFrameBuffer(static_cast<UINT>(client.right), static_cast<UINT>(client.bottom)))
    return false;
  target_ = context_.As<ID2D1RenderTarget>();
  const D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
  // The query is optional: without it EndDrawUnshown never marks a frame as queued, and
  // FrameInFlight answers no.
  if (FAILED(d3dDevice_->CreateQuery(&query, frameDrawn_.Put()))) frameDrawn_.Reset();
  return true;
}

// Where no frame buffer can be made, Direct2D's own window target draws the same
// frames and shows them itself; only FrameInFlight has no answer then.
bool Renderer::CreateHwndTarget(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const auto properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi_, dpi_);
  // A minimised window has an empty client area, so each side is raised to at least one pixel.
  const auto hwndProperties = D2D1::HwndRenderTargetProperties(
      window, D2D1::SizeU(std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1)));
  if (FAILED(d2dFactory_->CreateHwndRenderTarget(properties, hwndProperties, hwndTarget_.Put())))
    return false;
  target_ = hwndTarget_.As<ID2D1RenderTarget>();
  return static_cast<bool>(target_);
}

// One texture that keeps its pixels from frame to frame: a paint draws only the
// invalid part over the frame before, and Present copies only that part.
bool Renderer::AttachFrameBuffer(UINT width, UINT height) {
  // The context lets go of the old texture before a new one is made, so that two full frames need
  // not exist at once.
  context_->SetTarget(nullptr);
  frameSurface_.Reset();
  D3D11_TEXTURE2D_DESC description{};
  description.Width = std::max(width, 1u);
  description.Height = std::max(height, 1u);
  description.MipLevels = 1;
  description.ArraySize = 1;
  description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  description.SampleDesc.Count = 1;
  description.Usage = D3D11_USAGE_DEFAULT;
  description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  // Allows the GetDC in Present. Direct3D grants it only for a BGRA texture that can be a render
  // target.
  description.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<IDXGISurface1> surface;
  ComPtr<ID2D1Bitmap1> bitmap;
  const D2D1_BITMAP_PROPERTIES1 properties = D2D1::BitmapProperties1(
      D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_GDI_COMPATIBLE,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi_, dpi_);
  if (FAILED(d3dDevice_->CreateTexture2D(&description, nullptr, texture.Put())) ||
      FAILED(texture->QueryInterface(__uuidof(IDXGISurface1), surface.PutVoid())) ||
      FAILED(context_->CreateBitmapFromDxgiSurface(surface.Get(), &properties, bitmap.Put())))
    return false;
  // Reached only when each object was made. After a failure the context has no target, so the
  // callers give up the whole set.
  context_->SetTarget(bitmap.Get());
  frameSurface_ = std::move(surface);
  return true;
}

// Finishes the frame and copies the whole client area to the window. A Direct2D window target has
// shown the frame by itself, so there is nothing left to copy then.
bool Renderer::EndDraw() {
  if (!EndDrawUnshown()) return false;
  if (!frameSurface_) return true;
  RECT client{};
  GetClientRect(window_, &client);
  // The clip flags keep the copy from painting over child and sibling windows.
  HDC dc = GetDCEx(window_, nullptr, DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS);
  if (!dc) return false;
  const bool shown = Present(dc, client);
  ReleaseDC(window_, dc);
  return shown;
}

bool Renderer::EndDrawUnshown() {
  // Refuses while current_ is some other target, as it is inside RenderToPng.
  if (!target_ || current_ != target_.Get()) return false;
  const HRESULT hr = target_->EndDraw();
  // The device is gone, and with it the brushes and the frame buffer. The frame is lost, so the
  // caller has to paint again; BeginDraw then makes a new target.
  if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
    ReleaseDeviceResources();
    return false;
  }
  if (FAILED(hr)) return false;
  if (frameDrawn_) {
    // The query is ended behind the frame's drawing commands, so it completes once they are done.
    // The flush sends it off, because FrameInFlight asks without flushing.
    d3dContext_->End(frameDrawn_.Get());
    d3dContext_->Flush();
    frameQueued_ = true;
  }
  return true;
}

// Copies an area in pixels from the frame buffer to the same place in dc. An empty area or a
// missing dc counts as success, as does having no frame buffer.
bool Renderer::Present(HDC dc, const RECT& area) {
  if (!frameSurface_) return true;
  if (!dc || area.right <= area.left || area.bottom <= area.top) return true;
  HDC frame = nullptr;
  // FALSE keeps the texture's contents; TRUE would let them be discarded before the copy.
  if (FAILED(frameSurface_->GetDC(FALSE, &frame))) return false;
  const BOOL copied = ::BitBlt(dc, area.left, area.top, area.right - area.left,
                               area.bottom - area.top, frame, area.left, area.top, SRCCOPY);
  // Nothing was drawn into the frame through its DC.
  RECT untouched{};
  frameSurface_->ReleaseDC(&untouched);
  return copied != FALSE;
}

// Polls without waiting. S_FALSE means the GPU is still working on the last queued frame.
bool Renderer::FrameInFlight() {
  if (!frameQueued_) return false;
  const HRESULT hr =
      d3dContext_->GetData(frameDrawn_.Get(), nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH);
  if (hr == S_FALSE) return true;
  frameQueued_ = false;  // drawn, or the device cannot tell: never hold a paint on it
  return false;
}

// Takes pixels, not DIPs. If the new frame buffer cannot be made, everything is released and the
// next BeginDraw starts over.
void Renderer::Resize(UINT width, UINT height) {
  if (hwndTarget_) hwndTarget_->Resize(D2D1::SizeU(width, height));
  if (!frameSurface_) return;
  // A new frame buffer starts empty: the window repaints all of it after WM_SIZE.
  if (!AttachFrameBuffer(width, height)) ReleaseDeviceResources();
}

void Renderer::ReleaseDeviceResources() {
  device_ = DeviceResources{};
  // Compared before target_ is reset, so that a PNG target held in current_ stays in place.
  if (current_ == target_.Get()) current_ = nullptr;
  target_.Reset();
  context_.Reset();
  frameSurface_.Reset();
  hwndTarget_.Reset();
  frameDrawn_.Reset();
  frameQueued_ = false;
  // The device goes last, after the things made from it.
  d3dContext_.Reset();
  d3dDevice_.Reset();
  window_ = nullptr;
}

// Draws into a WIC bitmap in memory and writes it to path. The drawing callback gets this same
// renderer, so the target, its resources, the DPI and the clips are swapped out first and put back
// at the end.
bool Renderer::RenderToPng(UINT width, UINT height, float dpi, const std::wstring& path,
                           const std::function<void(Renderer&)>& draw) {
  if (!d2dFactory_ || !wicFactory_ || width == 0 || height == 0) return false;
  ComPtr<IWICBitmap> bitmap;
  // The same byte layout as the target's BGRA format, with the fourth byte unused.
  if (FAILED(wicFactory_->CreateBitmap(width, height, GUID_WICPixelFormat32bppBGR,
                                       WICBitmapCacheOnLoad, bitmap.Put())))
    return false;
  ComPtr<ID2D1RenderTarget> software;
  const auto properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_SOFTWARE,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi, dpi);
  if (FAILED(d2dFactory_->CreateWicBitmapRenderTarget(bitmap.Get(), properties, software.Put())))
    return false;

  // The window's brush, bitmaps and DPI belong to its own target: park them.
  DeviceResources parked = std::exchange(device_, DeviceResources{});
  ID2D1RenderTarget* const parkedCurrent = std::exchange(current_, software.Get());
  const float parkedDpi = std::exchange(dpi_, dpi);
  std::vector<RectF> parkedClips = std::exchange(clips_, {});
  software->BeginDraw();
  PrepareTarget(software.Get());
  bool drawn = true;
  // An exception from the callback must not leave here, or the window's state would stay parked
  // and BeginDraw would have no matching EndDraw.
  try {
    draw(*this);
  } catch (...) {
    drawn = false;
  }
  // EndDraw stands on the left so that it also runs when the callback failed.
  drawn = SUCCEEDED(software->EndDraw()) && drawn;
  // Putting the window's resources back frees the ones made for the picture, which cannot be used
  // on another target.
  device_ = std::move(parked);
  current_ = parkedCurrent;
  dpi_ = parkedDpi;
  clips_ = std::move(parkedClips);
  return drawn && WritePng(bitmap.Get(), path);
}

// ---------------------------------------------------------------- brushes

ID2D1SolidColorBrush* Renderer::Brush(std::uint32_t colour, float opacity) {
  // One brush per target is recoloured on each call, so the pointer is good for the next drawing
  // call only: another call to Brush changes its colour.
  if (!current_) return nullptr;
  if (!device_.brush) {
    if (FAILED(current_->CreateSolidColorBrush(ColourF(colour, opacity), device_.brush.Put())))
      return nullptr;
    ++counters_.brushes;
  }
  device_.brush->SetColor(ColourF(colour, opacity));
  // The opacity is already in the colour's alpha; using it here too would apply it twice.
  device_.brush->SetOpacity(1);
  return device_.brush.Get();
}

// Gradient brushes are kept per set of stops (the widgets use a handful), and only
// their end points change per use.
ID2D1LinearGradientBrush* Renderer::Gradient(const D2D1_GRADIENT_STOP* stops, UINT count) {
  // Finds the brush by a text key made of the stops' positions and colours. The brush is shared,
  // so a caller must set its start, end and opacity before each use.
  if (!current_) return nullptr;
  std::string key;
  for (UINT i = 0; i < count; ++i) {
    // A %g number takes at most 13 characters, so five of them with five marks need 70 and fit.
    char part[96];
    std::snprintf(part, sizeof part, "%g:%g,%g,%g,%g;", stops[i].position, stops[i].color.r,
                  stops[i].color.g, stops[i].color.b, stops[i].color.a);
    key += part;
  }
  ComPtr<ID2D1LinearGradientBrush>& slot = device_.gradients[key];
  if (!slot) {
    ComPtr<ID2D1GradientStopCollection> collection;
    if (FAILED(current_->CreateGradientStopCollection(stops, count, collection.Put())) ||
        FAILED(current_->CreateLinearGradientBrush(
            D2D1::LinearGradientBrushProperties(D2D1::Point2F(), D2D1::Point2F()), collection.Get(),
            slot.Put()))) {
      // The lookup has already put an empty entry into the map; it is removed so that a failure
      // leaves nothing behind.
      device_.gradients.erase(key);
      return nullptr;
    }
    ++counters_.brushes;
  }
  return slot.Get();
}

ID2D1StrokeStyle* Renderer::RoundStroke() {
  // A stroke style belongs to the factory, not to a target, so it outlives a lost device and
  // serves the PNG target as well.
  if (!roundStroke_) {
    const auto properties =
        D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                    D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 10.0f);
    d2dFactory_->CreateStrokeStyle(properties, nullptr, 0, roundStroke_.Put());
  }
  return roundStroke_.Get();
}

// Composed bitmaps pay off from their second use: RenderToPng's target and its cache
// live for one picture.
bool Renderer::Composes() const noexcept {
  // While RenderToPng runs, current_ is the software target, so the automatic mode answers no.
  if (composing_ == Composing::kAuto) return current_ && current_ == target_.Get();
  return composing_ == Composing::kAlways;
}

bool Renderer::OutsideClip(RectF bounds) const noexcept {
  // The last clip is already cut to the ones below it, so one test is enough. The shape's box is
  // grown by kBleed first, so that a soft edge reaching into the clip is still drawn.
  return !clips_.empty() && !bounds.Inset(-kBleed).Intersects(clips_.back());
}

// Rounds a position in DIPs to a whole device pixel. At 120 DPI the scale is 1.25: 10.3 becomes
// 12.875, rounds to 13 and comes back as 10.4.
float Renderer::Snap(float v) const noexcept {
  const float s = dpi_ / 96.0f;
  return std::round(v * s) / s;
}

// ---------------------------------------------------------------- shapes

void Renderer::ClearTarget(std::uint32_t colour) {
  // Direct2D limits Clear to the pushed clips, so a partial paint wipes only its own part.
  if (current_) current_->Clear(ColourF(colour, 1));
}

void Renderer::FillRect(RectF rect, std::uint32_t colour, float opacity) {
  if (OutsideClip(rect)) return;
  // Brush returns null when there is no target, which also guards the use of current_ here and in
  // the shapes below.
  if (auto* brush = Brush(colour, opacity)) current_->FillRectangle(ToD2D(rect), brush);
}

void Renderer::DrawRect(RectF rect, std::uint32_t colour, float opacity, float width) {
  // Half of the outline lies outside the rectangle, so the test uses the grown box.
  if (OutsideClip(rect.Inset(-width / 2))) return;
  if (auto* brush = Brush(colour, opacity)) current_->DrawRectangle(ToD2D(rect), brush, width);
}

void Renderer::DrawRoundedRect(RectF rect, float radius, std::uint32_t colour, float opacity,
                               float width) {
  if (OutsideClip(rect.Inset(-width / 2))) return;
  if (auto* brush = Brush(colour, opacity))
    current_->DrawRoundedRectangle(D2D1::RoundedRect(ToD2D(rect), radius, radius), brush, width);
}

void Renderer::FillEllipse(PointF centre, float rx, float ry, std::uint32_t colour, float opacity) {
  if (OutsideClip({centre.x - rx, centre.y - ry, centre.x + rx, centre.y + ry})) return;
  if (auto* brush = Brush(colour, opacity))
    current_->FillEllipse(D2D1::Ellipse(D2D1::Point2F(centre.x, centre.y), rx, ry), brush);
}

void Renderer::DrawEllipse(PointF centre, float rx, float ry, std::uint32_t colour, float opacity,
                           float width) {
  if (OutsideClip(
          RectF{centre.x - rx, centre.y - ry, centre.x + rx, centre.y + ry}.Inset(-width / 2)))
    return;
  if (auto* brush = Brush(colour, opacity))
    current_->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(centre.x, centre.y), rx, ry), brush, width);
}

void Renderer::DrawLine(PointF p0, PointF p1, std::uint32_t colour, float opacity, float width) {
  // The box of a slanted line is larger than the line, so a line may be drawn in vain but is not
  // dropped wrongly.
  if (OutsideClip(LineBounds(p0, p1, width))) return;
  if (auto* brush = Brush(colour, opacity))
    current_->DrawLine(D2D1::Point2F(p0.x, p0.y), D2D1::Point2F(p1.x, p1.y), brush, width);
}

void Renderer::FillHorizontalGradient(RectF rect, std::uint32_t colourLeft,
                                      std::uint32_t colourRight, float opacity) {
  if (OutsideClip(rect)) return;
  const D2D1_GRADIENT_STOP stops[] = {{0, ColourF(colourLeft)}, {1, ColourF(colourRight)}};
  auto* brush = Gradient(stops, 2);
  if (!brush) return;
  brush->SetStartPoint(D2D1::Point2F(rect.left, rect.top));
  brush->SetEndPoint(D2D1::Point2F(rect.right, rect.top));
  // The opacity goes on the brush and not into the stops, so a fading fill keeps using one cached
  // brush.
  brush->SetOpacity(opacity);
  current_->FillRectangle(ToD2D(rect), brush);
}

void Renderer::FillVerticalGradient(RectF rect, std::uint32_t c0, float a0, std::uint32_t c1,
                                    float a1, float middle, std::uint32_t c2, float a2) {
  if (OutsideClip(rect)) return;
  // Here the alphas are part of the stops and so of the cache key: each new set of alphas makes
  // and keeps another brush. The value of middle places the second colour between 0 at the top and
  // 1 at the bottom.
  const D2D1_GRADIENT_STOP stops[] = {
      {0, ColourF(c0, a0)}, {middle, ColourF(c1, a1)}, {1, ColourF(c2, a2)}};
  auto* brush = Gradient(stops, 3);
  if (!brush) return;
  brush->SetStartPoint(D2D1::Point2F(rect.left, rect.top));
  brush->SetEndPoint(D2D1::Point2F(rect.left, rect.bottom));
  brush->SetOpacity(1);
  current_->FillRectangle(ToD2D(rect), brush);
}

// Every diamond is one cached unit geometry, scaled and moved into place, so a slider
// thumb that follows the mouse makes no new geometry.
constexpr std::wstring_view kUnitDiamond = L"M0,-1 L1,0 L0,1 L-1,0 Z";

void Renderer::FillDiamond(PointF centre, float half, std::uint32_t colour) {
  ID2D1PathGeometry* geometry = PathGeometry(kUnitDiamond, true);
  auto* brush = Brush(colour, 1);
  if (!geometry || !brush || half <= 0) return;
  D2D1_MATRIX_3X2_F saved;
  current_->GetTransform(&saved);
  // Scaled first, then moved, then put through the transform in force. With half 6 and the centre
  // at 50,20 the unit point 1,0 lands on 56,20.
  current_->SetTransform(D2D1::Matrix3x2F::Scale(half, half) *
                         D2D1::Matrix3x2F::Translation(centre.x, centre.y) * saved);
  current_->FillGeometry(geometry, brush);
  current_->SetTransform(saved);
}

void Renderer::GemDiamond(PointF centre, float half) {
  ID2D1PathGeometry* geometry = PathGeometry(kUnitDiamond, true);
  const D2D1_GRADIENT_STOP stops[] = {
      {0, ColourF(0xF6DC9B)}, {0.45f, ColourF(0xE3BD69)}, {1, ColourF(0x9A7A3A)}};
  auto* gradient = Gradient(stops, 3);
  if (!geometry || !gradient || half <= 0) return;
  D2D1_MATRIX_3X2_F saved;
  current_->GetTransform(&saved);
  current_->SetTransform(D2D1::Matrix3x2F::Scale(half, half) *
                         D2D1::Matrix3x2F::Translation(centre.x, centre.y) * saved);
  // The brush goes through the same transform as the geometry, so its ends are given in unit
  // coordinates, from the top corner to the bottom one.
  gradient->SetStartPoint(D2D1::Point2F(0, -1));
  gradient->SetEndPoint(D2D1::Point2F(0, 1));
  gradient->SetOpacity(1);
  current_->FillGeometry(geometry, gradient);
  // The transform also scales the stroke, so its width is divided by half: for 6 it is 0.25, which
  // comes out as 1.5.
  if (auto* brush = Brush(0x06100E, 1)) current_->DrawGeometry(geometry, brush, 1.5f / half);
  current_->SetTransform(saved);
}

// Direct2D combines nested clips itself and gets the rectangle as passed. The copy in clips_ is
// cut to the clip below for OutsideClip: 50 to 150 inside 0 to 100 is kept as 50 to 100.
void Renderer::PushClip(RectF rect) {
  if (!current_) return;
  current_->PushAxisAlignedClip(ToD2D(rect), D2D1_ANTIALIAS_MODE_ALIASED);
  if (!clips_.empty()) {
    const RectF& below = clips_.back();
    rect = {std::max(rect.left, below.left), std::max(rect.top, below.top),
            std::min(rect.right, below.right), std::min(rect.bottom, below.bottom)};
  }
  clips_.push_back(rect);
}

// Each push needs its pop before the frame ends; Direct2D reports an uneven count as an error, and
// EndDraw then returns false.
void Renderer::PopClip() {
  if (!current_) return;
  current_->PopAxisAlignedClip();
  if (!clips_.empty()) clips_.pop_back();
}

}  // namespace dl::ui
