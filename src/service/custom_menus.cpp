// Custom programming and custom view.
#include "service/custom_menus.h"

namespace kr7q {

const char* const CustomMenus::sel_F5_prog[9] = {
    " PROG               HKD SOURCE", "                     HKD ENTRY", "                     HKD STATE",
    "                    HKD STATUS", "                     PHB ENTRY", "            NETWORK RATE ENTRY",
    "                MOBILE VARIANT", "    BLANK EXTERNAL MEDIA BLOCK", "              MULTI MEDIA DATA",
};

const char* const CustomMenus::sel_F5_view[6] = {
    " GET                HKD STATUS", "                     PHB ENTRY", "            NETWORK RATE ENTRY",
    "                MOBILE VARIANT", "       EXTERNAL MEDIA CHECKSUM", "           MULTI MEDIA PACK ID",
};

CustomMenus::CustomMenus(Bench& bench, MobileVariant& variant) : bench_(bench), variant_(variant) {}

void CustomMenus::exec_F5_prog(int) {}
void CustomMenus::exec_F5_view(int) {}

}  // namespace kr7q
