#pragma once

#include <memory>

namespace corvena {

// Lets a coroutine learn that the object it runs for has been destroyed while it waited, so it
// ends without touching it. The owner holds a Lifetime as its LAST member (destroyed first);
// the coroutine takes a watch before its first wait and checks it after every wait.
class Lifetime {
public:
    class Watch {
    public:
        bool alive() const { return !m_token.expired(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const char> token)
            : m_token(std::move(token)) {}
        std::weak_ptr<const char> m_token;
    };

    Lifetime() = default;
    // A copy is another object with its own life.
    Lifetime(const Lifetime&) {}
    Lifetime& operator=(const Lifetime&) { return *this; }

    Watch watch() const { return Watch(m_token); }

private:
    std::shared_ptr<const char> m_token = std::make_shared<const char>('\0');
};

} // namespace corvena
