#include "velto/gui/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace velto::gui {

MessageParts split_message(std::string_view message) {
    // A blank line: a line feed, optional carriage returns, then a line feed.
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '\n') continue;
        std::size_t j = i + 1;
        while (j < message.size() && message[j] == '\r') ++j;
        if (j < message.size() && message[j] == '\n') {
            std::size_t title_end = i;
            if (title_end > 0 && message[title_end - 1] == '\r') --title_end;
            return {std::string(message.substr(0, title_end)), std::string(message.substr(j + 1))};
        }
    }
    return {std::string(message), std::string()};
}

std::expected<void, std::string> show_native_message(std::string_view message) {
    const MessageParts parts = split_message(message);
    std::fprintf(stderr, "%s\n", parts.title.c_str());
    if (!parts.body.empty()) std::fprintf(stderr, "%s\n", parts.body.c_str());
    std::fflush(stderr);

    if (const char* out = std::getenv("ZEZIVIDI_MESSAGE_SORTIE")) {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(message.data(), static_cast<std::streamsize>(message.size()));
        file.close();
        if (!file) return std::unexpected(fmt::format("écriture du message dans {} impossible", out));
        return {};
    }
    // SDL's own X11 box when a display answers, else zenity; neither needs
    // SDL_Init. It blocks until the user answers.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, parts.title.c_str(), parts.body.c_str(), nullptr) != 0)
        return std::unexpected(fmt::format("boîte de message impossible à afficher : {}", SDL_GetError()));
    return {};
}

}  // namespace velto::gui
