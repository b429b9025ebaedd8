// Images, the window icon, vector paths and PNG output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "ui/render/path_geometry.h"
#include "ui/render/renderer.h"

namespace dl::ui {

namespace {

D2D1_RECT_F ToD2D(RectF r) { return D2D1::RectF(r.left, r.top, r.right, r.bottom); }

D2D1_POINT_2F D2DPoint(PointF p) { return D2D1::Point2F(p.x, p.y); }

void AddSegment(ID2D1GeometrySink* sink, const PathSegment& s) {
  switch (s.kind) {
    case PathSegmentKind::Line:
      sink->AddLine(D2DPoint(s.points[0]));
      break;
    case PathSegmentKind::Cubic:
      sink->AddBezier(
          D2D1::BezierSegment(D2DPoint(s.points[0]), D2DPoint(s.points[1]), D2DPoint(s.points[2])));
      break;
    case PathSegmentKind::Quadratic:
      sink->AddQuadraticBezier(
          D2D1::QuadraticBezierSegment(D2DPoint(s.points[0]), D2DPoint(s.points[1])));
      break;
    case PathSegmentKind::Arc:
      sink->AddLine(D2DPoint(s.points[0]));  // callers convert arcs first
      break;
  }
}

constexpr int kImageIds[] = {101, 102, 103, 104, 105, 107, 108, 109, 110,
                             111, 112, 113, 114, 115, 116, 117, 118};

// Decodes every picture of the executable into memory (32bpp premultiplied BGRA);
// a picture that is missing or does not decode is left out.
void DecodeImagesWith(HINSTANCE instance, IWICImagingFactory* wicFactory,
                      std::map<int, ComPtr<IWICBitmapSource>>& images) {
  for (int id : kImageIds) {
    HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = info ? LoadResource(instance, info) : nullptr;
    auto* data = static_cast<BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (!data) continue;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    ComPtr<IWICBitmap> decoded;
    // Decoding once into memory keeps JPEG and PNG decoding out of every new target.
    if (FAILED(wicFactory->CreateStream(stream.Put())) ||
        FAILED(stream->InitializeFromMemory(data, SizeofResource(instance, info))) ||
        FAILED(wicFactory->CreateDecoderFromStream(
            stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) ||
        FAILED(wicFactory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(wicFactory->CreateBitmapFromSource(converter.Get(), WICBitmapCacheOnLoad,
                                                  decoded.Put())))
      continue;
    images[id] = decoded.As<IWICBitmapSource>();
  }
}

}  // namespace

// ---------------------------------------------------------------- images

// Runs on the preparation thread, with a WIC factory of its own in the
// multithreaded apartment; decoded WIC bitmaps may be used from any thread.
std::map<int, ComPtr<IWICBitmapSource>> Renderer::DecodeImages(HINSTANCE instance) {
  std::map<int, ComPtr<IWICBitmapSource>> images;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    ComPtr<IWICImagingFactory> wicFactory;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IWICImagingFactory), wicFactory.PutVoid())))
      DecodeImagesWith(instance, wicFactory.Get(), images);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return images;
}

const std::map<int, ComPtr<IWICBitmapSource>>& Renderer::Images() const {
  TakePrepared();
  return images_;
}

D2D1_SIZE_U Renderer::ImageSize(int id) const {
  const auto& images = Images();
  auto it = images.find(id);
  UINT width = 0, height = 0;
  if (it != images.end()) it->second->GetSize(&width, &height);
  return D2D1::SizeU(width, height);
}

ID2D1Bitmap* Renderer::Bitmap(int id) {
  if (!current_) return nullptr;
  if (auto it = device_.bitmaps.find(id); it != device_.bitmaps.end()) return it->second.Get();
  const auto& images = Images();
  auto image = images.find(id);
  if (image == images.end()) return nullptr;
  // 96 DPI bitmaps: one image pixel is one DIP at every scale.
  const auto properties = D2D1::BitmapProperties(
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
  ComPtr<ID2D1Bitmap> bitmap;
  if (FAILED(current_->CreateBitmapFromWicBitmap(image->second.Get(), &properties, bitmap.Put())))
    return nullptr;
  ++counters_.bitmaps;
  return (device_.bitmaps[id] = bitmap).Get();
}

void Renderer::DrawImage(int id, RectF rect, float opacity) {
  if (OutsideClip(rect)) return;
  if (ID2D1Bitmap* bitmap = Bitmap(id))
    current_->DrawBitmap(bitmap, ToD2D(rect), opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

void Renderer::DrawImageCover(int id, RectF rect, float opacity) {
  if (OutsideClip(rect)) return;
  ID2D1Bitmap* bitmap = Bitmap(id);
  if (!bitmap) return;
  const D2D1_SIZE_F size = bitmap->GetSize();
  if (size.width <= 0 || size.height <= 0) return;
  const float scale = std::max(rect.Width() / size.width, rect.Height() / size.height);
  const float w = size.width * scale, h = size.height * scale;
  const float x = (rect.left + rect.right - w) / 2, y = (rect.top + rect.bottom - h) / 2;
  PushClip(rect);
  current_->DrawBitmap(bitmap, D2D1::RectF(x, y, x + w, y + h), opacity,
                       D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
  PopClip();
}

RectF Renderer::DrawImageContain(int id, RectF rect, float opacity) {
  ID2D1Bitmap* bitmap = Bitmap(id);
  if (!bitmap) return rect;
  const D2D1_SIZE_F size = bitmap->GetSize();
  if (size.width <= 0 || size.height <= 0) return rect;
  const float scale = std::min(rect.Width() / size.width, rect.Height() / size.height);
  const float w = size.width * scale, h = size.height * scale;
  const float x = (rect.left + rect.right - w) / 2, y = (rect.top + rect.bottom - h) / 2;
  const RectF drawn{x, y, x + w, y + h};
  if (OutsideClip(drawn)) return drawn;
  current_->DrawBitmap(bitmap, ToD2D(drawn), opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
  return drawn;
}

void Renderer::DrawImageNineSlice(int id, RectF rect, float left, float top, float right,
                                  float bottom, float scale, bool centre) {
  ID2D1Bitmap* bitmap = Bitmap(id);
  if (!bitmap) return;
  const D2D1_SIZE_F size = bitmap->GetSize();
  // Source and destination grid lines, outer edges included; destination lines land
  // on whole device pixels so borders stay crisp at fractional scales.
  const float sx[] = {0, left, size.width - right, size.width};
  const float sy[] = {0, top, size.height - bottom, size.height};
  const float dx[] = {Snap(rect.left), Snap(rect.left + left * scale),
                      Snap(rect.right - right * scale), Snap(rect.right)};
  const float dy[] = {Snap(rect.top), Snap(rect.top + top * scale),
                      Snap(rect.bottom - bottom * scale), Snap(rect.bottom)};
  if (dx[3] <= dx[0] || dy[3] <= dy[0] || OutsideClip({dx[0], dy[0], dx[3], dy[3]})) return;
  // Each part is a draw of its own, and under Wine's Direct2D every bitmap draw costs
  // about a millisecond: a window of a dozen frames spent most of a repaint here. The
  // frame composed once at this size is one draw, or four strips around an empty
  // centre, pixel for pixel the same, as its edges and grid lines all lie on whole
  // device pixels.
  ID2D1Bitmap* composed = nullptr;
  if (Composes()) {
    // What the pixels depend on: the image and its cut, the grid relative to the
    // frame's corner and the centre. Where the frame stands does not matter.
    char key[256];
    std::snprintf(key, sizeof key, "nine|%d|%g|%g|%g|%g|%g|%g|%g|%g|%d", id, sx[1], sx[2], sy[1],
                  sy[2], dx[1] - dx[0], dx[2] - dx[0], dy[1] - dy[0], dy[2] - dy[0],
                  centre ? 1 : 0);
    const RectF frame{dx[0], dy[0], dx[3], dy[3]};
    const float x[] = {0, dx[1] - dx[0], dx[2] - dx[0], dx[3] - dx[0]};
    const float y[] = {0, dy[1] - dy[0], dy[2] - dy[0], dy[3] - dy[0]};
    composed = Composed(key, frame, [&](ID2D1RenderTarget* composer) {
      DrawNineSliceParts(composer, bitmap, sx, sy, x, y, centre, false);
    });
    if (composed && centre) {
      current_->DrawBitmap(composed, ToD2D(frame), 1.0f,
                           D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
      return;
    }
    if (composed) {
      // The strips: top and bottom across the whole width, left and right between.
      const RectF strips[] = {{0, 0, x[3], y[1]},
                              {0, y[2], x[3], y[3]},
                              {0, y[1], x[1], y[2]},
                              {x[2], y[1], x[3], y[2]}};
      for (const RectF& strip : strips) {
        const RectF target = strip.Offset(dx[0], dy[0]);
        if (strip.Width() <= 0 || strip.Height() <= 0 || OutsideClip(target)) continue;
        current_->DrawBitmap(composed, ToD2D(target), 1.0f,
                             D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, ToD2D(strip));
      }
      return;
    }
  }
  DrawNineSliceParts(current_, bitmap, sx, sy, dx, dy, centre, true);
}

void Renderer::DrawNineSliceParts(ID2D1RenderTarget* target, ID2D1Bitmap* source,
                                  const float (&sx)[4], const float (&sy)[4], const float (&dx)[4],
                                  const float (&dy)[4], bool centre, bool skipOutsideClip) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (row == 1 && column == 1 && !centre) continue;
      const D2D1_RECT_F from = D2D1::RectF(sx[column], sy[row], sx[column + 1], sy[row + 1]);
      const D2D1_RECT_F to = D2D1::RectF(dx[column], dy[row], dx[column + 1], dy[row + 1]);
      if (from.right <= from.left || from.bottom <= from.top || to.right <= to.left ||
          to.bottom <= to.top)
        continue;
      if (skipOutsideClip && OutsideClip({to.left, to.top, to.right, to.bottom})) continue;
      target->DrawBitmap(source, to, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, from);
    }
  }
}

void Renderer::DrawComposed(std::string_view key, RectF rect,
                            const std::function<void(Renderer&)>& draw, Layer layer) {
  if (!current_) return;
  if (!Composes()) {
    draw(*this);
    return;
  }
  const RectF snapped{Snap(rect.left), Snap(rect.top), Snap(rect.right), Snap(rect.bottom)};
  if (OutsideClip(snapped)) return;
  const std::string fullKey = "layer|" + std::string(key);
  ID2D1Bitmap* composed = Composed(
      fullKey, snapped,
      [&](ID2D1RenderTarget* composer) {
        // The drawing goes to the composer, in the window's coordinates moved to the
        // bitmap's corner, and without the window's clips.
        ID2D1RenderTarget* const window = std::exchange(current_, composer);
        std::vector<RectF> clips = std::exchange(clips_, {});
        composer->SetTransform(D2D1::Matrix3x2F::Translation(-snapped.left, -snapped.top));
        try {
          draw(*this);
        } catch (...) {
          composer->SetTransform(D2D1::Matrix3x2F::Identity());
          current_ = window;
          clips_ = std::move(clips);
          throw;
        }
        composer->SetTransform(D2D1::Matrix3x2F::Identity());
        current_ = window;
        clips_ = std::move(clips);
      },
      layer);
  if (composed && layer == Layer::kOpaque && CopyIntoTarget(composed, snapped)) return;
  if (composed) {
    current_->DrawBitmap(composed, ToD2D(snapped), 1.0f,
                         D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
  } else {
    draw(*this);
  }
}

// Returns the bitmap composed for key at rect's size (whole device pixels) and the
// DPI, drawing it with draw on a transparent bitmap target the first time; nullptr
// when no bitmap target can be made.
ID2D1Bitmap* Renderer::Composed(const std::string& key, RectF rect,
                                const std::function<void(ID2D1RenderTarget*)>& draw, Layer layer) {
  const float width = rect.Width(), height = rect.Height();
  char size[64];
  std::snprintf(size, sizeof size, "|%g|%g|%g", width, height, dpi_);
  const std::string fullKey = key + size;
  const std::uint64_t use = ++device_.composedUses;
  if (auto it = device_.composed.find(fullKey); it != device_.composed.end()) {
    it->second.lastUse = use;
    return it->second.bitmap.Get();
  }
  const float s = dpi_ / 96.0f;
  const auto pixels = D2D1::SizeU(static_cast<UINT32>(std::lround(width * s)),
                                  static_cast<UINT32>(std::lround(height * s)));
  if (pixels.width == 0 || pixels.height == 0) return nullptr;
  ComPtr<ID2D1BitmapRenderTarget> composer;
  if (FAILED(current_->CreateCompatibleRenderTarget(
          D2D1::SizeF(width, height), pixels,
          // An opaque layer takes the window target's own format, so that it can
          // be copied into it.
          D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, layer == Layer::kOpaque
                                                            ? D2D1_ALPHA_MODE_IGNORE
                                                            : D2D1_ALPHA_MODE_PREMULTIPLIED),
          D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, composer.Put())))
    return nullptr;
  PrepareTarget(composer.Get());
  composer->BeginDraw();
  composer->Clear(D2D1::ColorF(0, 0, 0, 0));
  try {
    draw(composer.Get());
  } catch (...) {
    composer->EndDraw();
    throw;
  }
  ComPtr<ID2D1Bitmap> bitmap;
  if (FAILED(composer->EndDraw()) || FAILED(composer->GetBitmap(bitmap.Put()))) return nullptr;
  ++counters_.bitmaps;
  ComposedBitmap& entry = device_.composed[fullKey];
  entry.bitmap = bitmap;
  entry.bytes = 4ull * pixels.width * pixels.height;
  entry.lastUse = use;
  device_.composedBytes += entry.bytes;
  EvictComposed();
  return bitmap.Get();
}

// Copies the part of an opaque composed layer at rect (whole device pixels) that lies
// inside the clip into the target's bitmap. Under Wine's software Direct2D a
// copy is a block move, where drawing the bitmap runs a blending shader for every
// pixel: for a whole-window layer that was most of a frame's rasterising time, and
// the next frame waits for it. Returns false, having changed nothing, when the target
// offers no bitmap to copy into or the copy fails; the caller then draws the layer.
bool Renderer::CopyIntoTarget(ID2D1Bitmap* layer, RectF rect) {
  D2D1_MATRIX_3X2_F transform{};
  current_->GetTransform(&transform);
  if (transform._11 != 1 || transform._12 != 0 || transform._21 != 0 || transform._22 != 1 ||
      transform._31 != 0 || transform._32 != 0)
    return false;
  ComPtr<ID2D1DeviceContext> context;
  ComPtr<ID2D1Image> image;
  ComPtr<ID2D1Bitmap> targetBitmap;
  if (FAILED(current_->QueryInterface(__uuidof(ID2D1DeviceContext),
                                      reinterpret_cast<void**>(context.Put()))))
    return false;
  context->GetTarget(image.Put());
  if (!image || FAILED(image->QueryInterface(__uuidof(ID2D1Bitmap),
                                             reinterpret_cast<void**>(targetBitmap.Put()))))
    return false;
  // The pixels to copy: the layer within the clip (an aliased clip takes the pixels
  // whose centres it holds) and within the target.
  RectF area = rect;
  if (!clips_.empty()) {
    const RectF& clip = clips_.back();
    area = {std::max(area.left, clip.left), std::max(area.top, clip.top),
            std::min(area.right, clip.right), std::min(area.bottom, clip.bottom)};
  }
  const float s = dpi_ / 96.0f;
  const D2D1_SIZE_U targetPixels = targetBitmap->GetPixelSize();
  // The first pixel whose centre lies at or after an edge.
  auto pixel = [s](float dips) { return static_cast<long>(std::ceil(dips * s - 0.5f)); };
  const long left = std::max(pixel(area.left), 0L), top = std::max(pixel(area.top), 0L);
  const long right = std::min(pixel(area.right), static_cast<long>(targetPixels.width));
  const long bottom = std::min(pixel(area.bottom), static_cast<long>(targetPixels.height));
  if (right <= left || bottom <= top) return true;  // nothing of it is to be drawn
  const long originX = pixel(rect.left), originY = pixel(rect.top);
  const D2D1_POINT_2U to{static_cast<UINT32>(left), static_cast<UINT32>(top)};
  const D2D1_RECT_U from{static_cast<UINT32>(left - originX), static_cast<UINT32>(top - originY),
                         static_cast<UINT32>(right - originX),
                         static_cast<UINT32>(bottom - originY)};
  if (FAILED(targetBitmap->CopyFromBitmap(&to, layer, &from))) return false;
  ++counters_.layerCopies;
  return true;
}

// Keeps the composed bitmaps within a budget by dropping the least recently drawn:
// resizing the window leaves bitmaps of sizes that will not come back.
void Renderer::EvictComposed() {
  constexpr std::uint64_t kBudgetBytes = 64ull << 20;
  while (device_.composedBytes > kBudgetBytes && device_.composed.size() > 1) {
    auto oldest = device_.composed.begin();
    for (auto it = device_.composed.begin(); it != device_.composed.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    device_.composedBytes -= oldest->second.bytes;
    device_.composed.erase(oldest);
  }
}

void Renderer::DrawIcon(HICON icon, RectF rect) {
  if (!icon || !current_ || OutsideClip(rect)) return;
  if (!device_.iconBitmap || device_.iconSource != icon) {
    ComPtr<IWICBitmap> wic;
    ComPtr<IWICFormatConverter> converter;
    ComPtr<ID2D1Bitmap> bitmap;
    if (FAILED(wicFactory_->CreateBitmapFromHICON(icon, wic.Put())) ||
        FAILED(wicFactory_->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(wic.Get(), GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(current_->CreateBitmapFromWicBitmap(converter.Get(), nullptr, bitmap.Put())))
      return;
    ++counters_.bitmaps;
    device_.iconBitmap = bitmap;
    device_.iconSource = icon;
  }
  current_->DrawBitmap(device_.iconBitmap.Get(), ToD2D(rect), 1.0f,
                       D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

// ---------------------------------------------------------------- paths

ID2D1PathGeometry* Renderer::PathGeometry(std::wstring_view text, bool fill) {
  std::wstring key(fill ? L"F" : L"S");
  key += text;
  if (auto it = paths_.find(key); it != paths_.end()) return it->second.Get();
  // A refused text caches as "no geometry" so it is not parsed again every frame.
  ComPtr<ID2D1PathGeometry>& slot = paths_[key];
  std::vector<PathFigure> figures;
  try {
    figures = ParsePath(text);
  } catch (const PathSyntaxError&) {
    return nullptr;
  }
  ComPtr<ID2D1PathGeometry> geometry;
  ComPtr<ID2D1GeometrySink> sink;
  if (FAILED(d2dFactory_->CreatePathGeometry(geometry.Put())) || FAILED(geometry->Open(sink.Put())))
    return nullptr;
  for (const PathFigure& figure : figures) {
    sink->BeginFigure(D2DPoint(figure.start),
                      fill ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    PointF from = figure.start;
    for (const PathSegment& segment : figure.segments) {
      if (segment.kind == PathSegmentKind::Arc) {
        // Wine's Direct2D draws an arc segment as a straight line; Béziers come out
        // the same everywhere.
        for (const PathSegment& cubic : ArcAsCubics(from, segment)) AddSegment(sink.Get(), cubic);
      } else {
        AddSegment(sink.Get(), segment);
      }
      from = segment.points.back();
    }
    sink->EndFigure(figure.closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
  }
  if (FAILED(sink->Close())) return nullptr;
  ++counters_.geometries;
  slot = geometry;
  return slot.Get();
}

void Renderer::DrawPath(std::wstring_view text, float viewBox, RectF rect, std::uint32_t colour,
                        float opacity, bool fill, float strokeWidth) {
  if (!current_ || viewBox <= 0 || OutsideClip(rect.Inset(-strokeWidth))) return;
  const float scale = std::min(rect.Width(), rect.Height()) / viewBox;
  ID2D1PathGeometry* geometry = PathGeometry(text, fill);
  ID2D1SolidColorBrush* brush = geometry ? Brush(colour, opacity) : nullptr;
  if (!brush || scale <= 0) return;
  D2D1_MATRIX_3X2_F saved;
  current_->GetTransform(&saved);
  current_->SetTransform(D2D1::Matrix3x2F::Scale(scale, scale) *
                         D2D1::Matrix3x2F::Translation(rect.left, rect.top) * saved);
  if (fill)
    current_->FillGeometry(geometry, brush);
  else
    current_->DrawGeometry(geometry, brush, strokeWidth / scale, RoundStroke());
  current_->SetTransform(saved);
}

// ---------------------------------------------------------------- PNG output

bool Renderer::WritePng(IWICBitmap* bitmap, const std::wstring& path) {
  UINT width = 0, height = 0;
  bitmap->GetSize(&width, &height);
  ComPtr<IWICFormatConverter> converter;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The target ignores alpha; the converter turns its unused byte into opaque alpha.
  return SUCCEEDED(wicFactory_->CreateFormatConverter(converter.Put())) &&
         SUCCEEDED(converter->Initialize(bitmap, GUID_WICPixelFormat32bppBGRA,
                                         WICBitmapDitherTypeNone, nullptr, 0,
                                         WICBitmapPaletteTypeCustom)) &&
         SUCCEEDED(wicFactory_->CreateStream(stream.Put())) &&
         SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(wicFactory_->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put())) &&
         SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(frame.Put(), options.Put())) &&
         SUCCEEDED(frame->Initialize(options.Get())) && SUCCEEDED(frame->SetSize(width, height)) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) &&
         SUCCEEDED(frame->WriteSource(converter.Get(), nullptr)) && SUCCEEDED(frame->Commit()) &&
         SUCCEEDED(encoder->Commit());
}

}  // namespace dl::ui
