#include "platform/portal/pipewire_video_stream.hpp"

#include <libyuv/convert_argb.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/runtime/clock.hpp"

namespace orvel {

namespace {

constexpr std::size_t damageLimit = 64;  // more rectangles than this count as a whole frame
constexpr int damageRegions = 16;        // asked of the compositor per buffer

// Cursor metadata with room for a side x side image.
constexpr int cursorMetaSize(int side) {
  return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

bool reversedOrder(std::uint32_t format) {
  return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

// The buffer's picture, or nothing when it carries none or lies outside its memory.
const std::uint8_t* picture(const pw_buffer* buffer, int width, int height, int& stride) {
  const spa_buffer* b = buffer->buffer;
  if (b->n_datas < 1) return nullptr;
  const spa_data& data = b->datas[0];
  if (!data.data || !data.chunk || data.chunk->size == 0 ||
      (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
    return nullptr;
  if (const auto* header = static_cast<const spa_meta_header*>(
          spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
      header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
    return nullptr;
  stride = data.chunk->stride;
  const std::uint64_t rowBytes = 4ull * static_cast<std::uint64_t>(width);
  if (stride <= 0 || static_cast<std::uint64_t>(stride) < rowBytes || height < 1) return nullptr;
  const std::uint64_t end = static_cast<std::uint64_t>(data.chunk->offset) +
                            static_cast<std::uint64_t>(stride) * (height - 1) + rowBytes;
  if (end > data.maxsize) return nullptr;
  return static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
}

}  // namespace

struct PipeWireVideoStream::Parts {
  pw_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_source* wake = nullptr;
  spa_hook coreListener{};
  spa_hook streamListener{};
  bool entered = false;

  ~Parts() {
    if (stream) pw_stream_destroy(stream);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (wake) pw_loop_destroy_source(loop, wake);
    if (entered) pw_loop_leave(loop);
    if (loop) pw_loop_destroy(loop);
  }
};

// PipeWire's C callbacks, forwarded to the stream.
struct PipeWireVideoStream::Events {
  static void coreError(void* data, std::uint32_t id, int, int result, const char* message) {
    if (id != PW_ID_CORE) return;
    static_cast<PipeWireVideoStream*>(data)->fail(
        std::string("The screen cast's PipeWire connection failed: ") +
        (message ? message : std::strerror(-result)));
  }
  static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& self = *static_cast<PipeWireVideoStream*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
      self.fail(std::string("The screen cast stream failed: ") + (error ? error : "no reason"));
    } else if (state == PW_STREAM_STATE_STREAMING) {
      self.streaming_ = true;
    } else if (state == PW_STREAM_STATE_UNCONNECTED && self.streaming_) {
      self.fail("The screen cast ended");
    }
  }
  static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format && param) static_cast<PipeWireVideoStream*>(data)->onFormat(param);
  }
  static void process(void* data) { static_cast<PipeWireVideoStream*>(data)->onProcess(); }
  static void removeBuffer(void* data, pw_buffer* buffer) {
    static_cast<PipeWireVideoStream*>(data)->onRemoved(buffer);
  }
  static void drain(void*, int fd, std::uint32_t) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
  }
};

namespace {

const pw_core_events coreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = PipeWireVideoStream::Events::coreError;
  return events;
}();

const pw_stream_events streamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = PipeWireVideoStream::Events::stateChanged;
  events.param_changed = PipeWireVideoStream::Events::paramChanged;
  events.process = PipeWireVideoStream::Events::process;
  events.remove_buffer = PipeWireVideoStream::Events::removeBuffer;
  return events;
}();

}  // namespace

PipeWireVideoStream::PipeWireVideoStream() : parts_(std::make_unique<Parts>()) {}

PipeWireVideoStream::~PipeWireVideoStream() {
  // The stream's buffers go with it: the held one needs no return. PipeWire calls back while
  // it takes the stream down, so that happens while the rest of this object is still there.
  held_ = nullptr;
  parts_.reset();
}

std::variant<std::unique_ptr<PipeWireVideoStream>, std::string> PipeWireVideoStream::connect(
    FileDescriptor remote, std::uint32_t node, int wake, int maximumRate) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  std::unique_ptr<PipeWireVideoStream> self(new PipeWireVideoStream());
  auto& parts = *self->parts_;
  parts.loop = pw_loop_new(nullptr);
  if (!parts.loop) return std::string("Cannot make a PipeWire loop");
  pw_loop_enter(parts.loop);
  parts.entered = true;
  parts.wake = pw_loop_add_io(parts.loop, wake, SPA_IO_IN, false, Events::drain, nullptr);
  parts.context = pw_context_new(parts.loop, nullptr, 0);
  if (!parts.context) return std::string("Cannot make a PipeWire context");
  parts.core = pw_context_connect_fd(parts.context, remote.release(), nullptr, 0);
  if (!parts.core)
    return std::string("Cannot connect to the screen cast's PipeWire remote: ") +
           std::strerror(errno);
  pw_core_add_listener(parts.core, &parts.coreListener, &coreEvents, self.get());
  parts.stream = pw_stream_new(parts.core, "orvel-screen",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                 "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (!parts.stream) return std::string("Cannot make a PipeWire stream");
  pw_stream_add_listener(parts.stream, &parts.streamListener, &streamEvents, self.get());

  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_rectangle size{1920, 1080};
  const spa_rectangle smallest{1, 1};
  const spa_rectangle largest{16384, 16384};
  const spa_fraction anyRate{0, 1};
  const spa_fraction rate{static_cast<std::uint32_t>(std::max(1, maximumRate)), 1};
  const spa_fraction slowest{1, 1};
  const spa_fraction fastest{1000, 1};
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&anyRate), SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)))};
  const int connected = pw_stream_connect(
      parts.stream, PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
      1);
  if (connected < 0)
    return std::string("Cannot connect to the screen cast's PipeWire stream: ") +
           std::strerror(-connected);
  return self;
}

bool PipeWireVideoStream::iterate(int timeoutMs) {
  if (!failure_.empty()) return false;
  const int result = pw_loop_iterate(parts_->loop, timeoutMs);
  if (result < 0 && result != -EINTR)
    fail(std::string("PipeWire's loop failed: ") + std::strerror(-result));
  return failure_.empty();
}

void PipeWireVideoStream::fail(std::string text) {
  if (failure_.empty()) failure_ = std::move(text);
}

void PipeWireVideoStream::onFormat(const spa_pod* format) {
  if (!parts_) return;  // called while the stream is taken down
  std::uint32_t mediaType = 0;
  std::uint32_t mediaSubtype = 0;
  spa_video_info_raw info{};
  if (spa_format_parse(format, &mediaType, &mediaSubtype) < 0 ||
      mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
      spa_format_video_raw_parse(format, &info) < 0) {
    fail("The screen cast offers no picture format this host reads");
    return;
  }
  format_ = info.format;
  width_ = static_cast<int>(info.size.width);
  height_ = static_cast<int>(info.size.height);
  wholeDamage_ = true;

  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  // Shared memory only: nothing here imports a GPU buffer.
  const spa_pod* params[] = {
      static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
          SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)))),
      static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
          SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
          SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header))))),
      static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
          SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
          SPA_POD_CHOICE_RANGE_Int(static_cast<int>(sizeof(spa_meta_region)) * damageRegions,
                                   static_cast<int>(sizeof(spa_meta_region)),
                                   static_cast<int>(sizeof(spa_meta_region)) * damageRegions))),
      static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
          SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
          SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1),
                                   cursorMetaSize(largestCursor))))};
  pw_stream_update_params(parts_->stream, params, 4);
}

void PipeWireVideoStream::addDamage(const pw_buffer* buffer) {
  spa_meta* meta = spa_buffer_find_meta(buffer->buffer, SPA_META_VideoDamage);
  if (!meta) {
    wholeDamage_ = true;
    return;
  }
  spa_meta_region* region = nullptr;
  spa_meta_for_each(region, meta) {
    if (!spa_meta_region_is_valid(region)) break;
    damage_.push_back({region->region.position.x, region->region.position.y,
                       static_cast<int>(region->region.size.width),
                       static_cast<int>(region->region.size.height)});
  }
  if (damage_.size() > damageLimit) wholeDamage_ = true;
  if (wholeDamage_) damage_.clear();
}

void PipeWireVideoStream::onProcess() {
  // The stream may call once more while it is taken down, after parts_ let go of it.
  if (!parts_) return;
  while (pw_buffer* buffer = pw_stream_dequeue_buffer(parts_->stream)) {
    // Pointer moves may come in buffers that carry no picture.
    if (const spa_meta* meta = spa_buffer_find_meta(buffer->buffer, SPA_META_Cursor)) {
      if (auto news = readCursorMeta(meta->data, meta->size)) {
        if (!news->bitmap && cursor_) news->bitmap = std::move(cursor_->bitmap);
        cursor_ = std::move(*news);
      }
    }
    int stride = 0;
    if (!picture(buffer, width_, height_, stride)) {
      ++empty_;
      pw_stream_queue_buffer(parts_->stream, buffer);
      continue;
    }
    addDamage(buffer);
    if (held_) pw_stream_queue_buffer(parts_->stream, held_);
    held_ = buffer;
    heldSince_ = monotonicNanos();
  }
}

void PipeWireVideoStream::onRemoved(pw_buffer* buffer) {
  if (buffer != held_) return;
  held_ = nullptr;
  wholeDamage_ = true;
  damage_.clear();
}

void PipeWireVideoStream::takeFrame(const std::function<void(const OutputFrame&)>& use) {
  if (!held_) return;
  int stride = 0;
  const std::uint8_t* pixels = picture(held_, width_, height_, stride);
  OutputFrame frame{pixels, stride, width_, height_, std::move(damage_), wholeDamage_, heldSince_};
  if (pixels && reversedOrder(format_)) {
    // Only the rows that changed are reordered; the rest are as the last frame left them.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(width_);
    const bool whole =
        frame.wholeDamage || reordered_.size() != rowBytes * static_cast<std::size_t>(height_);
    reordered_.resize(rowBytes * static_cast<std::size_t>(height_));
    int top = whole ? 0 : height_;
    int bottom = whole ? height_ : 0;
    for (const auto& r : frame.damage) {
      top = std::min(top, std::max(0, r.y));
      bottom = std::max(bottom, std::min(height_, r.y + r.height));
    }
    if (top < bottom)
      libyuv::ABGRToARGB(pixels + static_cast<std::ptrdiff_t>(stride) * top, stride,
                         reordered_.data() + rowBytes * top, static_cast<int>(rowBytes), width_,
                         bottom - top);
    frame.pixels = reordered_.data();
    frame.stride = static_cast<int>(rowBytes);
  }
  if (pixels) use(frame);
  pw_stream_queue_buffer(parts_->stream, held_);
  held_ = nullptr;
  damage_.clear();
  // A picture that could not be read leaves the next one to be taken whole.
  wholeDamage_ = !pixels;
}

}  // namespace orvel
