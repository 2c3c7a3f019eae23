#pragma once

// A small observer list: an observable model holds a `Signal<> changed` and calls it after a change; views connect
// to it and refresh themselves. Meant for one thread (the main thread); not synchronised.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace keelfill {

template <class... Args> class Signal {
    struct Slot {
        std::uint64_t id;
        std::function<void(Args...)> call;
        bool connected = true;
    };
    struct State {
        std::vector<std::shared_ptr<Slot>> slots;
        std::uint64_t nextId = 1;
    };

public:
    // Keeps one observer connected for as long as it lives (or until disconnect()); it may outlive the signal.
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&& other) noexcept : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
        Connection& operator=(Connection&& other) noexcept {
            if (this != &other) {
                disconnect();
                state_ = std::move(other.state_);
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        ~Connection() { disconnect(); }

        void disconnect() noexcept {
            if (auto state = state_.lock()) {
                auto& slots = state->slots;
                for (auto it = slots.begin(); it != slots.end(); ++it) {
                    if ((*it)->id == id_) {
                        (*it)->connected = false; // an emission in progress skips it from now on
                        slots.erase(it);
                        break;
                    }
                }
            }
            state_.reset();
            id_ = 0;
        }
        bool connected() const noexcept { return id_ != 0 && !state_.expired(); }

    private:
        friend class Signal;
        Connection(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(Args...)> observer) {
        const auto id = state_->nextId++;
        state_->slots.push_back(std::make_shared<Slot>(Slot{id, std::move(observer)}));
        return Connection(state_, id);
    }

    // Calls every observer connected when the call starts, in the order they connected. Observers may connect,
    // disconnect or destroy the signal's owner while it runs: one disconnected meanwhile is not called, one
    // connected meanwhile waits for the next call.
    void operator()(Args... args) const {
        const auto snapshot = state_->slots;
        for (const auto& slot : snapshot) {
            if (slot->connected)
                slot->call(args...);
        }
    }

    std::size_t observerCount() const noexcept { return state_->slots.size(); }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace keelfill
