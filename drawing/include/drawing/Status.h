#pragma once

#include <string>
#include <utility>

namespace korvel {

// The outcome of one window-runtime operation. A failure names the operation and the reason;
// a recoverable failure (the printer is unavailable) is reported and the program goes on.
class [[nodiscard]] Status {
public:
    enum class Severity { Fatal, Recoverable };

    [[nodiscard]] static Status success() { return Status{}; }
    [[nodiscard]] static Status failure(std::string operation, std::string reason,
                                        Severity severity = Severity::Fatal) {
        Status status;
        status.m_ok = false;
        status.m_operation = std::move(operation);
        status.m_reason = std::move(reason);
        status.m_severity = severity;
        return status;
    }

    [[nodiscard]] bool ok() const noexcept { return m_ok; }
    [[nodiscard]] bool recoverable() const noexcept {
        return !m_ok && m_severity == Severity::Recoverable;
    }
    [[nodiscard]] const std::string& operation() const noexcept { return m_operation; }
    [[nodiscard]] const std::string& reason() const noexcept { return m_reason; }
    [[nodiscard]] std::string message() const {
        return m_ok ? std::string{} : m_operation + " failed: " + m_reason;
    }

private:
    Status() = default;

    bool m_ok = true;
    std::string m_operation;
    std::string m_reason;
    Severity m_severity = Severity::Fatal;
};

} // namespace korvel
