// The history file's lines as the window lists them, held as one text and where each line lies in
// it: a history of millions of short lines costs its own size and a few bytes a line, not an
// allocation per line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class HistoryLines {
public:
    HistoryLines() = default;
    // Splits at CR LF: empty lines inside the text are elements, a final CR LF adds none, and the
    // empty text has none.
    explicit HistoryLines(std::string text) : m_text(std::move(text)) {
        // Counted first, so the places take one allocation of their final size.
        std::size_t count = 0;
        for (std::size_t at = m_text.find("\r\n"); at != std::string::npos;
             at = m_text.find("\r\n", at + 2)) {
            ++count;
        }
        m_lines.reserve(count + 1);
        std::size_t start = 0;
        while (start < m_text.size()) {
            const std::size_t end = m_text.find("\r\n", start);
            if (end == std::string::npos) {
                m_lines.push_back({start, m_text.size() - start});
                break;
            }
            m_lines.push_back({start, end - start});
            start = end + 2;
        }
    }

    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    // Valid while this object lives unchanged.
    std::string_view operator[](std::size_t index) const {
        const Line& line = m_lines[index];
        return std::string_view(m_text).substr(line.start, line.length);
    }

private:
    struct Line {
        std::size_t start;
        std::size_t length;
    };
    std::string m_text;
    std::vector<Line> m_lines;
};

}  // namespace velmora
