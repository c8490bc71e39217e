#include "platform/download.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/descriptor.hpp"
#include "common/thread.hpp"
#include "net/http.hpp"
#include "platform/install_folders.hpp"
#include "platform/sha256.hpp"

namespace nb::platform {

bool DownloadProgress::update(std::uint64_t total) {
    if (announced_ && *announced_ > 0 && total <= *announced_) {
        const auto percent = static_cast<std::uint8_t>(total * 100 / *announced_);
        if (emitted_ && last_ == percent) return false;
        emitted_ = true;
        last_ = percent;
        return true;
    }
    // Past the announced length, or no usable length: one event without percent when the
    // previous one carried a percent, otherwise nothing.
    if (!emitted_ || !last_) return false;
    last_.reset();
    return true;
}

namespace {

// The image file being written; its descriptor closes on every path.
class ImageFile {
  public:
    bool open_for_writing(const std::filesystem::path& path) {
        fd_ = Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        return fd_.get() >= 0;
    }
    bool write_all(const char* data, std::size_t size) {
        return nb::write_all(fd_.get(), {data, size});
    }
    // Flushes the data to the disk and closes; false when either step reports an error, since
    // a late write error can surface only at close.
    bool sync_and_close() {
#if defined(__APPLE__)
        // macOS declares no fdatasync. F_FULLFSYNC also empties the drive's write cache; where
        // the file system does not support it, fsync is the best there is.
        const bool synced = ::fcntl(fd_.get(), F_FULLFSYNC) == 0 || ::fsync(fd_.get()) == 0;
#else
        const bool synced = ::fdatasync(fd_.get()) == 0;
#endif
        return fd_.close() == 0 && synced;
    }

  private:
    Descriptor fd_;
};

// SHA-256 of the image, computed on a thread of its own so that hashing overlaps with
// receiving and writing instead of adding to them. Pieces travel by move through a short queue
// and their buffers come back for reuse; the thread is joined on every path.
class Digester {
  public:
    // The worker touches the state only after the first add, which follows this constructor.
    Digester() : worker_([this] { work(); }) {}
    ~Digester() {
        if (!worker_.joinable()) return;
        close();
        worker_.join();
    }
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;

    // An empty buffer with room for a piece, reused when one is free.
    std::vector<char> buffer() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        auto out = std::move(spare_.back());
        spare_.pop_back();
        return out;
    }
    // Hands a piece over; waits while the queue is full.
    void add(std::vector<char> piece) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < max_queued; });
        queue_.push_back(std::move(piece));
        ready_.notify_one();
    }
    // Digest of everything added, in lower-case hexadecimal.
    std::string finish() {
        close();
        worker_.join();
        return state_.finish_hex();
    }

  private:
    static constexpr std::size_t max_queued = 16;  // 2 MiB in flight at most

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_one();
    }
    void work() {
        for (;;) {
            std::vector<char> piece;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
                if (queue_.empty()) return;
                piece = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            state_.update(piece);
            piece.clear();
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(piece));
        }
    }

    Sha256 state_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;
    bool closed_ = false;
    Thread worker_;  // last: starts once everything above exists
};

// State of one download while libcurl feeds it.
struct Receiver {
    Receiver(const DownloadSettings& s, std::filesystem::path p, std::string name,
             const DownloadSink& sink)
        : settings(s), path(std::move(p)), product(std::move(name)), downloading(sink) {}

    const DownloadSettings& settings;
    std::filesystem::path path;
    std::string product;
    const DownloadSink& downloading;

    ImageFile file;
    Digester digest;
    std::optional<std::uint64_t> announced;
    std::optional<DownloadProgress> progress;
    std::uint64_t total = 0;
    std::vector<char> piece;
    bool responded = false;
    std::optional<std::string> failure;  // why we stopped the transfer

    bool stop(std::string message) {
        failure = std::move(message);
        return false;
    }

    bool on_response(long status, std::optional<std::uint64_t> length) {
        responded = true;
        if (status >= 400) return stop(product + " 下载失败，请检查网络后重试。");
        if (length && *length > settings.max_bytes) return stop("下载文件过大，已停止安装。");
        if (!file.open_for_writing(path)) return stop("无法保存下载文件，请检查磁盘空间。");
        announced = length;
        progress.emplace(length);
        if (length && *length > 0)
            downloading(std::uint8_t{0});
        else
            downloading(std::nullopt);
        piece = digest.buffer();
        piece.reserve(download_piece_bytes);
        return true;
    }

    // Pieces are gathered to full 128 KiB before they are counted, written and digested, so the
    // disk sees large writes however small the network's deliveries are.
    bool on_data(std::span<const char> data) {
        while (!data.empty()) {
            const std::size_t take = std::min(data.size(), download_piece_bytes - piece.size());
            piece.insert(piece.end(), data.begin(),
                         data.begin() + static_cast<std::ptrdiff_t>(take));
            data = data.subspan(take);
            if (piece.size() == download_piece_bytes && !flush_piece()) return false;
        }
        return true;
    }

    bool flush_piece() {
        if (piece.empty()) return true;
        total += piece.size();
        if (total > settings.max_bytes) return stop("下载文件超过大小限制。");
        if (!file.write_all(piece.data(), piece.size()))
            return stop("下载无法写入，请检查磁盘空间。");
        digest.add(std::move(piece));
        piece = digest.buffer();
        piece.reserve(download_piece_bytes);
        if (progress->update(total)) downloading(progress->percent());
        return true;
    }
};

}  // namespace

Result<DownloadedImage> download_image(const DownloadSettings& settings,
                                       const std::filesystem::path& dir, std::string_view product,
                                       const DownloadSink& downloading) {
    if (sodium_init() < 0) return fail("无法初始化下载组件。");
    std::optional<Receiver> started;
    try {
        started.emplace(settings, dir / image_file_name, std::string(product), downloading);
    } catch (const std::system_error&) {
        return fail("无法初始化下载组件。");  // no thread for the digest
    }
    Receiver& receiver = *started;

    net::Request request;
    request.url = settings.url;
    request.connect_timeout_seconds = settings.connect_timeout_seconds;
    request.total_timeout_seconds = settings.total_timeout_seconds;
    request.follow_redirects = true;
    request.max_redirects = settings.max_redirects;
    net::StreamHandler handler{[&](long status, std::optional<std::uint64_t> length) {
                                   return receiver.on_response(status, length);
                               },
                               [&](std::span<const char> data) { return receiver.on_data(data); }};

    auto status = net::stream(request, handler);
    if (status) receiver.flush_piece();  // the last, partial piece
    if (receiver.failure) return fail(*receiver.failure);
    if (!status) {
        switch (status.error().kind) {
            case net::ErrorKind::client:
                return fail("无法初始化下载组件。");
            case net::ErrorKind::transport:
                if (!receiver.responded)
                    return fail(receiver.product + " 下载失败，请检查网络后重试。");
                [[fallthrough]];
            default:
                // A body the server ended in good order short of its announced length is an
                // incomplete file; a connection that broke (reset, stalled until the time
                // limit) is an interruption, however much had arrived.
                if (receiver.announced && status.error().ended_early)
                    return fail("下载文件不完整，请重试。");
                return fail(receiver.product + " 下载中断，请检查网络后重试。");
        }
    }
    if (receiver.total == 0 || (receiver.announced && receiver.total != *receiver.announced))
        return fail("下载文件不完整，请重试。");
    if (!receiver.file.sync_and_close()) return fail("下载文件无法保存到磁盘。");

    return DownloadedImage{receiver.path, receiver.digest.finish(), receiver.total};
}

}  // namespace nb::platform
