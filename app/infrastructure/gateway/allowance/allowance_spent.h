#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace lintra {

// Work refused here, without sending it, because the gateway said the pass's allowance for it is
// spent. The failure policy reads it as the gateway's refusal. Text form
// "AllowanceSpent: <code> (not sent)".
class AllowanceSpent : public std::runtime_error,
                       public GatewayCodeCarrier,
                       public GatewayMetaCarrier,
                       public RetriableHint {
public:
    AllowanceSpent(QString code, std::optional<GatewayErrorCategory> category, GatewayMeta meta, bool retriable)
        : std::runtime_error(("AllowanceSpent: " + code + " (not sent)").toStdString()),
          code_(std::move(code)),
          category_(category),
          meta_(meta.is_object() ? std::move(meta) : GatewayMeta::object()),
          retriable_(retriable) {}

    const QString& code() const { return code_; }
    const std::optional<GatewayErrorCategory>& category() const { return category_; }
    const GatewayMeta& meta() const { return meta_; }

    std::optional<QString> gatewayCode() const override { return code_; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return category_; }
    std::optional<GatewayMeta> gatewayMeta() const override { return meta_; }
    bool retriable() const override { return retriable_; }

private:
    QString code_;
    std::optional<GatewayErrorCategory> category_;
    GatewayMeta meta_;
    bool retriable_;
};

}  // namespace lintra
