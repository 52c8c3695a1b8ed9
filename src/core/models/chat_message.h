#pragma once

#include <QString>

#include <optional>

namespace corvena {

enum class ChatRole { user, agent };

// One line of the agent conversation; artifact is a one-line caption of a produced item.
struct ChatMessage {
    ChatRole role = ChatRole::agent;
    QString content;
    std::optional<QString> artifact;

    bool operator==(const ChatMessage&) const = default;
};

} // namespace corvena
