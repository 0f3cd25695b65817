/*
 * Turns MPEG audio that arrives in pieces into mono float samples through libmpg123's feed mode.
 * feed() only hands bytes to the library handle; drain() then reads until the library wants more,
 * so a frame split over two chunks waits inside the handle for its rest. The rate found in the
 * stream is kept from one drain to the next.
 */
#include "platform/playback/audio_playback.h"

#include <mpg123.h>

#include <mutex>

namespace lintra::playback {

namespace {

class Mp3Decoder final : public StreamDecoder {
public:
    Mp3Decoder() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        h_ = mpg123_new(nullptr, &err);
        if (!h_) throw PlaybackError(std::string("playback: no MP3 decoder: ") + mpg123_plain_strerror(err));
        mpg123_param(h_, MPG123_FLAGS, MPG123_QUIET | MPG123_MONO_MIX, 0.0);
        // One output shape whatever the stream holds: mono float at its own rate.
        mpg123_format_none(h_);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        // With every native rate allowed, nothing is resampled here: a 44100 Hz stream comes out
        // at 44100 Hz.
        for (std::size_t i = 0; i < count; ++i) mpg123_format(h_, rates[i], MPG123_MONO, MPG123_ENC_FLOAT_32);
        if (mpg123_open_feed(h_) != MPG123_OK) throw PlaybackError(std::string("playback: ") + mpg123_strerror(h_));
    }
    ~Mp3Decoder() override {
        if (h_) mpg123_delete(h_);
    }

    void feed(const QByteArray& bytes) override {
        if (bytes.isEmpty()) return;
        if (mpg123_feed(h_, reinterpret_cast<const unsigned char*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size())) != MPG123_OK) {
            throw PlaybackError(std::string("playback: ") + mpg123_strerror(h_));
        }
    }

    int drain(std::vector<float>& out) override {
        unsigned char buf[16384];
        for (;;) {
            std::size_t done = 0;
            const int r = mpg123_read(h_, buf, sizeof buf, &done);
            // Samples may come with a result other than MPG123_OK, so they are kept before the
            // result is looked at. done counts bytes: a full buffer of 16384 is 4096 floats.
            if (done > 0) {
                const auto* f = reinterpret_cast<const float*>(buf);
                out.insert(out.end(), f, f + done / sizeof(float));
            }
            // The format is announced ahead of the samples it applies to, so rate_ is set before
            // the first are appended and stays 0 until a frame is found.
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(h_, &rate, &channels, &encoding);
                rate_ = static_cast<int>(rate);
                continue;
            }
            if (r == MPG123_OK) continue;
            if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
            throw PlaybackError(std::string("playback: undecodable audio: ") + mpg123_strerror(h_));
        }
        return rate_;
    }

private:
    mpg123_handle* h_ = nullptr;
    int rate_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> makeMp3Decoder() { return std::make_unique<Mp3Decoder>(); }

}  // namespace lintra::playback
