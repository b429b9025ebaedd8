// The Renderer: the Direct2D, DirectWrite and WIC objects of one window, the artwork
// carried inside the executable, and the drawing primitives every widget is built
// from. One renderer per window, used only on that window's thread. Geometry is in
// device-independent pixels (DIPs, 1/96 inch); colours are 0xRRGGBB with a separate
// opacity from 0 to 1.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d3d11.h>
#include <dwrite_3.h>
#include <dxgi1_2.h>
#include <wincodec.h>

// <windows.h> maps DrawText to GDI's DrawTextW; the renderer's DrawText is its own.
#undef DrawText

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/handle.h"
#include "ui/rules/geometry.h"

namespace dl::ui {

// Resource ids of the artwork (RCDATA) and the icon group in the executable.
namespace image {
inline constexpr int kBackground = 101;        // JPEG 1685 x 933, drawn to cover
inline constexpr int kLogo = 102;              // PNG 800 x 332, drawn to fit
inline constexpr int kOrnament = 103;          // PNG 384 x 51, under headings
inline constexpr int kFrameComboHover = 104;   // hovered or open combo box
inline constexpr int kFrameWindow = 105;       // drop-down lists and whole windows
inline constexpr int kFramePanel = 107;        // panels, combo boxes, text boxes
inline constexpr int kFrameButton = 108;       // button, normal
inline constexpr int kFrameButtonHover = 109;  // button hovered/focused, combo focused
inline constexpr int kFrameButtonPressed = 110;
inline constexpr int kFrameButtonDisabled = 111;
inline constexpr int kPlayNormal = 112;  // PNG 188 x 96 play-button faces
inline constexpr int kPlayHover = 113;
inline constexpr int kPlayPressed = 114;
inline constexpr int kPlayDisabled = 115;
inline constexpr int kFrameProgress = 116;  // progress-bar frame, half scale
inline constexpr int kGlyphClose = 117;     // PNG 32 x 32
inline constexpr int kGlyphMinimise = 118;  // PNG 32 x 32
inline constexpr int kDisplayFont = 201;    // TrueType "Cinzel"
inline constexpr int kIconGroup = 1;        // the window icon
}  // namespace image

// How a text is set.
struct TextStyle {
  bool display = false;            // true: the embedded display font "Cinzel"; false: "Segoe UI"
  float size = 14;                 // DIPs
  std::int32_t weight = 400;       // ignored for the display font when it is loaded
  std::int32_t textAlignment = 0;  // 0 leading, 1 trailing, 2 centre
  std::int32_t paragraphAlignment = 0;  // 0 top, 1 bottom, 2 centre
  bool wrap = false;                    // wrap words (otherwise no wrapping)
  bool ellipsis = false;                // trim at character granularity with an ellipsis sign
};

// The interaction state a window gives each widget it draws.
struct WidgetState {
  bool hovered = false;
  bool pressed = false;
  bool focused = false;  // draw the keyboard focus ring
  bool enabled = true;
};

// A measured text size in DIPs.
struct TextSize {
  float width = 0;
  float height = 0;
};

// How many cached objects the renderer has made (for tests and the benchmark: a
// repaint after the first creates none of them).
struct RendererCounters {
  int textFormats = 0;
  int geometries = 0;
  int bitmaps = 0;
  int brushes = 0;      // solid and gradient
  int targets = 0;      // window targets created
  int layerCopies = 0;  // opaque layers copied into a target rather than drawn
  int textLayouts = 0;  // text layouts made (each text, style and box once while cached)
};

// Draws one window with Direct2D and DirectWrite; see the file comment.
class Renderer {
 public:
  // Makes an empty renderer; call Initialize before anything else.
  Renderer();
  // Releases every graphics object and unregisters the in-memory font loader.
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // --- lifecycle ---

  // Creates the factories, the display font collection and the text rendering
  // parameters, and starts a thread that decodes the images of instance and builds
  // the font fallback (they are taken over when first needed, by then long done:
  // creating a window target takes longer); false only when a factory cannot be
  // created.
  bool Initialize(HINSTANCE instance);
  // Starts drawing into window's target (made or remade as needed); false when no
  // target can be made.
  bool BeginDraw(HWND window);
  // Ends drawing and shows the whole frame on the window (waiting for the GPU); false
  // on failure, and after a lost device (which also drops the device resources so the
  // next paint rebuilds them).
  bool EndDraw();
  // Ends drawing like EndDraw but leaves the frame off the window until Present puts
  // (a part of) it there, so that the window thread need not wait for the GPU.
  bool EndDrawUnshown();
  // True while the GPU is still drawing the last frame, as far as the device can tell
  // without waiting. Presenting it, or drawing the next one, would wait for it; the
  // window keeps its paint until this turns false.
  bool FrameInFlight();
  // Copies area (client pixels) of the last frame onto dc, a DC of the window that
  // leaves its child windows out (WS_CLIPCHILDREN), so the native controls over the
  // drawing keep their own pixels. Waits for the GPU when the frame is still in flight.
  // Does nothing for Direct2D's own window target, whose EndDraw shows the frame.
  bool Present(HDC dc, const RECT& area);
  // Resizes the window target, when there is one, to a client size in pixels.
  void Resize(UINT width, UINT height);
  // Drops the target, the brushes, the bitmaps and the icon bitmap.
  void ReleaseDeviceResources();
  // Draws width x height pixels at dpi with draw into a software target and writes
  // them as PNG to path; leaves the window target untouched; true when written.
  bool RenderToPng(UINT width, UINT height, float dpi, const std::wstring& path,
                   const std::function<void(Renderer&)>& draw);

  // Returns the DPI drawn at (96 = 100 %).
  float Dpi() const noexcept { return dpi_; }
  // Sets the DPI the window target draws at (from GetDpiForWindow, on DPI changes).
  void SetDpi(float dpi) noexcept { dpi_ = dpi; }
  // Returns whether the embedded display font was loaded.
  bool HasDisplayFont() const noexcept { return static_cast<bool>(displayFonts_); }
  // Returns the weight of the embedded display font (400 when it is absent).
  std::int32_t DisplayFontWeight() const noexcept { return displayFontWeight_; }
  // Returns whether an image of that id was decoded at start.
  bool HasImage(int id) const { return Images().count(id) != 0; }
  // Returns the pixel size of a decoded image (0 x 0 when absent).
  D2D1_SIZE_U ImageSize(int id) const;
  // Returns how many cached objects have been made so far.
  const RendererCounters& Counters() const noexcept { return counters_; }
  // Forgets the decoded image of id, so drawing it draws nothing (tests).
  void ForgetImage(int id) {
    TakePrepared();
    images_.erase(id);
  }
  // Drops the display font so display texts use "Segoe UI" (tests).
  void ForgetDisplayFont();
  // Nine-slice frames and DrawComposed layers are composed into bitmaps on the window
  // target only (kAuto); tests choose to compose them on every target or on none.
  enum class Composing { kAuto, kAlways, kNever };
  void SetComposing(Composing composing) noexcept { composing_ = composing; }
  // Makes the next window target Direct2D's own window target, the fallback used when
  // no frame buffer of the renderer's own can be made (tests).
  void UseHwndTargetFromNowOn() noexcept { useFrameBuffer_ = false; }
  // True when the window target is the renderer's own frame buffer (see Present).
  bool PresentsThroughGdi() const noexcept { return static_cast<bool>(frameSurface_); }

  // --- primitives ---

  // Fills the whole target with colour, opaque.
  void ClearTarget(std::uint32_t colour);
  // Fills rect.
  void FillRect(RectF rect, std::uint32_t colour, float opacity);
  // Outlines rect with a line of width centred on its edges.
  void DrawRect(RectF rect, std::uint32_t colour, float opacity, float width);
  // Outlines rect with rounded corners of radius.
  void DrawRoundedRect(RectF rect, float radius, std::uint32_t colour, float opacity, float width);
  // Fills an ellipse of radii rx, ry around centre.
  void FillEllipse(PointF centre, float rx, float ry, std::uint32_t colour, float opacity);
  // Outlines an ellipse of radii rx, ry around centre.
  void DrawEllipse(PointF centre, float rx, float ry, std::uint32_t colour, float opacity,
                   float width);
  // Draws a line from p0 to p1.
  void DrawLine(PointF p0, PointF p1, std::uint32_t colour, float opacity, float width);
  // Fills rect with a gradient from colourLeft at its left edge to colourRight at its right.
  void FillHorizontalGradient(RectF rect, std::uint32_t colourLeft, std::uint32_t colourRight,
                              float opacity);
  // Fills rect with three stops top to bottom: c0 at 0, c1 at middle, c2 at 1.
  void FillVerticalGradient(RectF rect, std::uint32_t c0, float a0, std::uint32_t c1, float a1,
                            float middle, std::uint32_t c2, float a2);
  // Fills a diamond whose corners are half away from centre.
  void FillDiamond(PointF centre, float half, std::uint32_t colour);
  // Draws the gold gem diamond (gold gradient, dark outline) of the sliders.
  void GemDiamond(PointF centre, float half);
  // Draws image id stretched over rect; nothing when the image is missing.
  void DrawImage(int id, RectF rect, float opacity);
  // Draws image id scaled to cover rect, centred and cropped to it.
  void DrawImageCover(int id, RectF rect, float opacity);
  // Draws image id scaled to fit rect, centred; returns the drawn rectangle (rect
  // itself when the image is missing).
  RectF DrawImageContain(int id, RectF rect, float opacity);
  // Draws image id as nine parts cut by the insets (image pixels), borders scaled by
  // scale and snapped to device pixels; the centre part only when centre is true.
  void DrawImageNineSlice(int id, RectF rect, float left, float top, float right, float bottom,
                          float scale, bool centre);
  // Draws what draw draws inside rect (snapped to device pixels), composed into a
  // bitmap the first time for this key, size and DPI and drawn from it afterwards in
  // one call. draw must always draw the same for the same key; it draws in the
  // window's coordinates, with no clip of its own. An opaque layer (draw covers every
  // pixel of rect with opaque colour) is kept without alpha and copied into the
  // window's target where it can be, rather than blended: the same pixels for a
  // fraction of the work.
  enum class Layer { kTranslucent, kOpaque };
  void DrawComposed(std::string_view key, RectF rect, const std::function<void(Renderer&)>& draw,
                    Layer layer = Layer::kTranslucent);
  // Draws the window icon into rect; nothing when icon is null.
  void DrawIcon(HICON icon, RectF rect);
  // Draws a vector icon: path text in a square view box of viewBox units scaled into
  // rect; filled, or stroked with strokeWidth DIPs and round caps and joins.
  void DrawPath(std::wstring_view text, float viewBox, RectF rect, std::uint32_t colour,
                float opacity, bool fill, float strokeWidth);
  // Returns the laid-out size of text no wider than maxWidth (0 x 0 when it cannot be laid out).
  TextSize MeasureText(std::wstring_view text, float maxWidth, const TextStyle& style,
                       float lineSpacing = 0);
  // Draws text laid out in rect, first baseline snapped to the pixel grid, clipped to rect.
  void DrawText(std::wstring_view text, RectF rect, const TextStyle& style, std::uint32_t colour,
                float opacity, float lineSpacing = 0);

  // Pushes an axis-aligned clip (aliased); pair with PopClip. A primitive that lies
  // wholly outside the clip is not handed to Direct2D at all (under Wine every draw
  // call costs about as much clipped away as drawn).
  void PushClip(RectF rect);
  // Removes the clip pushed last.
  void PopClip();

 private:
  // What the preparation thread makes: nothing in it depends on a window.
  struct Prepared {
    std::map<int, ComPtr<IWICBitmapSource>> images;
    ComPtr<IDWriteFontFallback> fontFallback;
  };

  // renderer.cpp: lifecycle, device resources, shapes.
  bool CreateFactories();
  void StartPreparing();
  void TakePrepared() const;
  void ReadClearTypeSetting();
  void CreateRenderingParams();
  void PrepareTarget(ID2D1RenderTarget* target);
  ID2D1SolidColorBrush* Brush(std::uint32_t colour, float opacity);
  ID2D1LinearGradientBrush* Gradient(const D2D1_GRADIENT_STOP* stops, UINT count);
  ID2D1StrokeStyle* RoundStroke();
  float Snap(float v) const noexcept;
  bool OutsideClip(RectF bounds) const noexcept;

  // renderer_text.cpp: display font, fallback, formats, layouts.
  void LoadDisplayFont();
  static ComPtr<IDWriteFontFallback> CreateFontFallback(IDWriteFactory5* factory);
  IDWriteFontFallback* FontFallback() const;
  IDWriteTextFormat* TextFormat(const TextStyle& style);
  ComPtr<IDWriteTextLayout> Layout(std::wstring_view text, float width, float height,
                                   const TextStyle& style, float lineSpacing);

  // renderer_images.cpp: decoded images, bitmaps, icon, paths, PNG output.
  static std::map<int, ComPtr<IWICBitmapSource>> DecodeImages(HINSTANCE instance);
  const std::map<int, ComPtr<IWICBitmapSource>>& Images() const;
  ID2D1Bitmap* Bitmap(int id);
  ID2D1Bitmap* Composed(const std::string& key, RectF rect,
                        const std::function<void(ID2D1RenderTarget*)>& draw,
                        Layer layer = Layer::kTranslucent);
  bool CopyIntoTarget(ID2D1Bitmap* layer, RectF rect);
  void DrawNineSliceParts(ID2D1RenderTarget* target, ID2D1Bitmap* source, const float (&sx)[4],
                          const float (&sy)[4], const float (&dx)[4], const float (&dy)[4],
                          bool centre, bool skipOutsideClip);
  void EvictComposed();
  ID2D1PathGeometry* PathGeometry(std::wstring_view text, bool fill);
  bool WritePng(IWICBitmap* bitmap, const std::wstring& path);

  // A frame or layer composed at its drawn size (see DrawImageNineSlice, DrawComposed).
  struct ComposedBitmap {
    ComPtr<ID2D1Bitmap> bitmap;
    std::uint64_t bytes = 0;
    std::uint64_t lastUse = 0;
  };

  // Device resources that RenderToPng swaps out for its own software target.
  struct DeviceResources {
    ComPtr<ID2D1SolidColorBrush> brush;
    std::unordered_map<int, ComPtr<ID2D1Bitmap>> bitmaps;
    std::unordered_map<std::string, ComposedBitmap> composed;
    std::uint64_t composedBytes = 0;
    std::uint64_t composedUses = 0;
    std::unordered_map<std::string, ComPtr<ID2D1LinearGradientBrush>> gradients;
    ComPtr<ID2D1Bitmap> iconBitmap;
    HICON iconSource = nullptr;
  };

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  float dpi_ = 96;
  ComPtr<ID2D1Factory1> d2dFactory_;
  ComPtr<IDWriteFactory5> dwriteFactory_;
  ComPtr<IWICImagingFactory> wicFactory_;
  ComPtr<IDWriteInMemoryFontFileLoader> fontLoader_;
  ComPtr<IDWriteFontCollection1> displayFonts_;
  std::int32_t displayFontWeight_ = 400;
  // Filled from prepared_ on first use (hence mutable: const getters take it over too).
  mutable std::future<Prepared> prepared_;
  mutable ComPtr<IDWriteFontFallback> fontFallback_;
  ComPtr<IDWriteRenderingParams> renderingParams_;
  bool clearType_ = false;
  // The window target: a Direct2D device context drawing into a GDI-compatible
  // texture on a Direct3D device of our own. An event query tells when the GPU is done
  // with a frame, and the frame reaches the window by a GDI copy that leaves the child
  // windows (the sign-in boxes) out. A swap chain cannot do that: under Wine its
  // presents cover the child windows of the window (they showed stale drawing instead
  // of their text).
  bool CreateWindowTarget(HWND window);
  bool CreateHwndTarget(HWND window);
  bool AttachFrameBuffer(UINT width, UINT height);
  bool useFrameBuffer_ = true;
  ComPtr<ID2D1HwndRenderTarget> hwndTarget_;  // the fallback, when there is no frame buffer
  ComPtr<ID3D11Device> d3dDevice_;
  ComPtr<ID3D11DeviceContext> d3dContext_;
  ComPtr<IDXGISurface1> frameSurface_;  // the frame buffer, read by Present
  ComPtr<ID2D1DeviceContext> context_;  // drawing into frameSurface_
  ComPtr<ID2D1RenderTarget> target_;    // context_, or hwndTarget_ as the fallback
  ComPtr<ID3D11Query> frameDrawn_;
  bool frameQueued_ = false;
  ID2D1RenderTarget* current_ = nullptr;  // target_ or RenderToPng's software target
  DeviceResources device_;
  Composing composing_ = Composing::kAuto;
  bool Composes() const noexcept;
  ComPtr<ID2D1StrokeStyle> roundStroke_;
  std::vector<RectF> clips_;  // the pushed clips, each already cut by the one below
  mutable std::map<int, ComPtr<IWICBitmapSource>> images_;
  std::unordered_map<std::string, ComPtr<IDWriteTextFormat>> textFormats_;
  // Text layouts by text, format, box and line spacing (see Layout).
  struct CachedLayout {
    ComPtr<IDWriteTextLayout> layout;
    std::uint64_t lastUse = 0;
  };
  std::unordered_map<std::wstring, CachedLayout> layouts_;
  std::uint64_t layoutUses_ = 0;
  std::unordered_map<std::wstring, ComPtr<ID2D1PathGeometry>> paths_;
  RendererCounters counters_;
};

// Returns 0xRRGGBB with opacity as a Direct2D colour.
D2D1_COLOR_F ColourF(std::uint32_t colour, float opacity = 1) noexcept;

}  // namespace dl::ui
