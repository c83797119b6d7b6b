#include "win32/png_decode.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <limits>

namespace win32ui {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComPointer {
  T* p = nullptr;
  ComPointer() = default;
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() {
    if (p != nullptr) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

IWICImagingFactory* factory() {
  static IWICImagingFactory* made = [] {
    // S_FALSE: this thread had it already; RPC_E_CHANGED_MODE: as a multithreaded one, which
    // serves as well.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* created = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&created))))
      return static_cast<IWICImagingFactory*>(nullptr);
    return created;  // kept for the life of the process
  }();
  return made;
}

}  // namespace

bool decodePng(std::span<const unsigned char> file, PixelOrder order, DecodedPicture* out) {
  *out = DecodedPicture{};
  IWICImagingFactory* wic = factory();
  if (wic == nullptr || file.empty() || file.size() > std::numeric_limits<DWORD>::max())
    return false;
  ComPointer<IWICStream> stream;
  ComPointer<IWICBitmapDecoder> decoder;
  ComPointer<IWICBitmapFrameDecode> frame;
  ComPointer<IWICFormatConverter> converter;
  if (FAILED(wic->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()),
                                          static_cast<DWORD>(file.size()))) ||
      FAILED(wic->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) ||
      FAILED(wic->CreateFormatConverter(converter.put())))
    return false;
  const WICPixelFormatGUID& format = order == PixelOrder::StraightRgba
                                         ? GUID_WICPixelFormat32bppRGBA
                                         : GUID_WICPixelFormat32bppPBGRA;
  if (FAILED(converter->Initialize(frame.p, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
      height > 16384)  // far beyond any picture of the window
    return false;
  const UINT stride = width * 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height);
  if (FAILED(
          converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
    return false;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels = std::move(pixels);
  return true;
}

}  // namespace win32ui
