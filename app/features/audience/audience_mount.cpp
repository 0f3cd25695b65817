/*
 * Starts one window's end of the link by reading providers for their effect, not their result; the
 * scroll link is mounted first, in both roles.
 */
#include "app/features/audience/audience_mount.h"

#include "app/features/audience/audience_intake.h"
#include "app/features/audience/audience_scroll_link.h"
#include "app/features/audience/external_display_notifier.h"

namespace lintra {

void mountAudience(Container& c, AppRuntimeRole role) {
    mountAudienceScrollLink(c);
    if (role == AppRuntimeRole::primary) {
        c.read(externalDisplayProvider);
        c.read(externalDisplayActiveProvider);
    } else {
        c.read(audienceParameterIntakeProvider);
    }
}

}  // namespace lintra
