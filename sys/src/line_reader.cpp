#include "sys/line_reader.hpp"

#include "common/utf8.hpp"

namespace sys {
namespace {

void send_line(std::string_view line, const LineSink& sink) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    sink(common::utf8::decode_lossy(line));
}

}  // namespace

void LineSplitter::feed(std::string_view bytes, const LineSink& sink) {
    for (auto feed_at = bytes.find('\n'); feed_at != std::string_view::npos; feed_at = bytes.find('\n')) {
        if (m_pending.empty()) {
            send_line(bytes.substr(0, feed_at), sink);
        } else {
            m_pending.append(bytes.substr(0, feed_at));
            send_line(m_pending, sink);
            m_pending.clear();
        }
        bytes.remove_prefix(feed_at + 1);
    }
    m_pending.append(bytes);
}

void LineSplitter::finish(const LineSink& sink) {
    if (!m_pending.empty()) {
        send_line(m_pending, sink);
        m_pending.clear();
    }
}

}  // namespace sys
