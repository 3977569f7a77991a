#include "ui/settings_follow.h"

#include "ui/page.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/text_metrics.h"
#include "ui/texts/texts.h"

void ui_follow_settings(SettingsChange change, uint32_t language) {
    switch (change) {
        case SettingsChange::applied:
            text_metrics_apply(language);
            if (page_manager_is_initialised()) page_request_redraw();
            break;
        case SettingsChange::defaults_restored:
            // The metrics are the default language's; the fault texts take the record's, which
            // the defaults have just made the same.
            text_metrics_apply(LANGUAGE_ENGLISH);
            fault_texts_build(language);
            break;
        case SettingsChange::unit_system:
            page_back();
            break;
    }
}
