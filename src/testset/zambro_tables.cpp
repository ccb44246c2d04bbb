// The fixed tables of the test-set mode: the grid items as they stand at
// start-up, the option lists (label shown and command sent for each value),
// and the rows of the service menus.
#include "testset/zambro.h"

namespace kr7q {

// koumoku, id, x, y, width, type, type2, loop, value, initial_value, imin, imax, ax, ay, atyp, ack
const ITEM_INFO Zambro::kInitialItems[kItems] = {
    {"INITIALIZE ", "ID", 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 20, 0, 0, -1},
    {"CHG CH GSM ", "CC", 1, 2, 3, 2, 0, 1, 62, 62, 1, 124, 16, 0, 5, -1},
    {"CHG CH DCS ", "CC", 1, 3, 3, 3, 0, 1, 698, 698, 512, 885, 16, 0, 5, -1},
    {"POWER LEVEL", "ID", 1, 4, 1, 4, 1, 0, 5, 5, 0, 20, 20, 0, 0, -1},
    {"TX DATA    ", "ID", 1, 5, 1, 5, 1, 1, 0, 0, 0, 4, 20, 0, 0, -1},
    {"RSSI (dBm) ", "REP", 1, 6, 7, 6, 1, 1, 0, 0, 0, 1, 18, 0, 1, -1},
    {"SET AGC 1  ", "ID", 1, 7, 1, 7, 1, 1, 0, 0, 0, 16, 20, 0, 0, -1},
    {"SET AGC 2  ", "ID", 1, 8, 1, 8, 1, 1, 0, 0, 0, 16, 20, 0, 0, -1},
    {"SET AGC 3  ", "ID", 1, 9, 1, 9, 1, 1, 0, 0, 0, 15, 20, 0, 0, -1},
    {"SP LOOPBACK", "ID", 26, 1, 1, 10, 1, 1, 0, 0, 0, 1, 20, 0, 0, -1},
    {"PATH CONT  ", "ID", 26, 2, 1, 11, 1, 1, 0, 0, 0, 19, 20, 0, 0, -1},
    {"TAM CONT nf", "ID", 26, 3, 1, 12, 1, 1, 0, 0, 0, 3, 20, 0, 0, -1},
    {"VOL.BUZZ   ", "ID", 26, 4, 1, 13, 1, 1, 1, 1, 0, 1, 20, 0, 0, -1},
    {"VOL. SIDE  ", "ID", 26, 5, 1, 14, 1, 1, 4, 4, 0, 7, 20, 0, 0, -1},
    {"VOL. MIC   ", "ID", 26, 6, 1, 15, 1, 1, 12, 12, 0, 24, 20, 0, 0, -1},
    {"VOL. SP 1  ", "ID", 26, 7, 1, 16, 1, 1, 6, 6, 0, 12, 20, 0, 0, -1},
    {"VOL. SP 2  ", "ID", 26, 8, 1, 17, 1, 1, 0, 0, 0, 5, 20, 0, 0, -1},
    {"GET KEYCODE", "ID", 51, 1, 1, 18, 1, 1, 0, 0, 0, 1, 20, 0, 0, -1},
    {"CONTROL OUT", "ID", 51, 2, 1, 19, 1, 1, 0, 0, 0, 17, 20, 0, 0, -1},
    {"CHECK LCD1 ", "ID", 51, 3, 1, 20, 1, 1, 0, 0, 0, 3, 20, 0, 0, -1},
    {"SET ER DISP", "ID", 51, 4, 1, 21, 1, 1, 0, 0, 0, 1, 20, 0, 0, -1},
    {"SOFT SIM   ", "ID", 51, 5, 1, 22, 1, 1, 0, 0, 0, 1, 20, 0, 0, -1},
    {"TEST MODE  ", "TST", 51, 6, 7, 23, 1, 1, 0, 0, 0, 0, 20, 0, 0, -1},
    {"SIM STATUS ", "ID", 51, 7, 7, 24, 1, 1, 0, 0, 0, 0, 18, 0, 3, -1},
    {"CHECKSUM   ", "ID", 51, 8, 8, 25, 1, 1, 0, 0, 0, 2, 18, 0, 2, -1},
};

// Label shown for each value of an item, by the item's type.
const SELECT_INFO Zambro::select_info[26] = {
    {},             // belongs to no item
    {{"   INIT"}},  // 1
    {},             // 2: numeric, no labels
    {},             // 3: numeric, no labels
    {{"   PL 0", "   PL 1", "   PL 2", "   PL 3", "   PL 4", "   PL 5", "   PL 6",
      "   PL 7", "   PL 8", "   PL 9", "   PL10", "   PL11", "   PL12", "   PL13",
      "   PL14", "   PL15", "   PL16", "   PL17", "   PL18", "   PL19", "    OFF"}},  // 4
    {{"    OFF", "  NRL 0", "  NRL 1", "  NRL R", "  ACC R"}},                        // 5
    {{" CONT", " SING"}},                                                             // 6
    {{"  +69dB", "  +67dB", "  +65dB", "  +63dB", "  +61dB", "  +59dB", "  +57dB", "  +55dB", "  +53dB",
      "  +51dB", "  +49dB", "  +47dB", "  +45dB", "  +43dB", "  +41dB", "  +39dB", "  +37dB"}},  // 7
    {{"  +35dB", "  +33dB", "  +31dB", "  +29dB", "  +27dB", "  +25dB", "  +23dB", "  +21dB", "  +19dB",
      "  +17dB", "  +15dB", "  +13dB", "  +11dB", "   +9dB", "   +7dB", "   +5dB", "   +3dB"}},  // 8
    {{"   +1dB", "   -1dB", "   -3dB", "   -5dB", "   -7dB", "   -9dB", "  -11dB", "  -13dB", "  -15dB",
      "  -17dB", "  -19dB", "  -21dB", "  -23dB", "  -25dB", "  -27dB", "  -29dB"}},  // 9
    {{"   STOP", "  START"}},                                                         // 10
    {{"   M0SO", "   M0SI", "   M0SE", "   M0SR", "   MOSH", "   MISO", "   MISI",
      "   MISE", "   MISR", "   MISH", "   MESO", "   MESI", "   MESE", "   MESR",
      "   MESH", "   MHS0", "   MHSI", "   MHSE", "   MHSR", "   MHSH"}},                        // 11
    {{"PLAYOFF", "PLAY ON", "REC OFF", "REC  ON"}},                                              // 12
    {{"   MUTE", "     ON"}},                                                                    // 13
    {{"   MUTE", "  -17dB", "  -14dB", "  -11dB", "   -8dB", "   -5dB", "   -2dB", "   +1dB"}},  // 14
    {{"  -12dB", "  -11dB", "  -10dB", "   -9dB", "   -8dB", "   -7dB", "   -6dB", "   -5dB", "   -4dB",
      "   -3dB", "   -2dB", "   -1dB", "    0dB", "   +1dB", "   +2dB", "   +3dB", "   +4dB", "   +5dB",
      "   +6dB", "   +7dB", "   +8dB", "   +9dB", "  +10dB", "  +11dB", "  +12dB"}},  // 15
    {{"   -6dB", "   -5dB", "   -4dB", "   -3dB", "   -2dB", "   -1dB", "    0dB", "   +1dB", "   +2dB",
      "   +3dB", "   +4dB", "   +5dB", "   +6dB"}},                        // 16
    {{"    0dB", "   -6dB", "  -12dB", "  -18dB", "  -24dB", "   MUTE"}},  // 17
    {{" ENABLE", "DISABLE"}},                                              // 18
    {{"ALL OFF", "AUD  ON", "CLED ON", "CHAR ON", "PAGE ON", "VIB  ON", "SIM  ON", "LGRE ON", "LRED ON",
      "LBLU ON", "LRGB ON", "PA GATE", "RTS MOD", "VCO  ON", "KEY LIT", "AADC ON", "ALL  ON",
      "ALL LED"}},                                   // 19
    {{"     P1", "     P2", "     P3", "     P4"}},  // 20
    {{" ENABLE", "DISABLE"}},                        // 21
    {{" ENABLE", "DISABLE"}},                        // 22
    {{"   TERM"}},                                   // 23
    {{" SHOW"}},                                     // 24
    {{"R-MCP", "L-PCK", "E-ROM"}},                   // 25
};

// Command sent for each value of an item, by the item's type. The channel
// items send CHG_CH for every value, with the channel number as data.
const SELECT_INFO Zambro::nd_select_info[26] = {
    {},            // belongs to no item
    {{"INIT"}},    // 1
    {{"CHG_CH"}},  // 2
    {{"CHG_CH"}},  // 3
    {{"SET_PL0",  "SET_PL1",  "SET_PL2",  "SET_PL3",  "SET_PL4",  "SET_PL5",  "SET_PL6",
      "SET_PL7",  "SET_PL8",  "SET_PL9",  "SET_PL10", "SET_PL11", "SET_PL12", "SET_PL13",
      "SET_PL14", "SET_PL15", "SET_PL16", "SET_PL17", "SET_PL18", "SET_PL19", "SET_PL_OFF"}},  // 4
    {{"TX_DAT_OFF", "TX_DAT_N0", "TX_DAT_N1", "TX_DAT_NR", "TX_DAT_AR"}},                      // 5
    {{"MEAS_RSSI", "MEAS_RSSI"}},                                                              // 6
    {{"AGC+69", "AGC+67", "AGC+65", "AGC+63", "AGC+61", "AGC+59", "AGC+57", "AGC+55", "AGC+53", "AGC+51",
      "AGC+49", "AGC+47", "AGC+45", "AGC+43", "AGC+41", "AGC+39", "AGC+37"}},  // 7
    {{"AGC+35", "AGC+33", "AGC+31", "AGC+29", "AGC+27", "AGC+25", "AGC+23", "AGC+21", "AGC+19", "AGC+17",
      "AGC+15", "AGC+13", "AGC+11", "AGC+9", "AGC+7", "AGC+5", "AGC+3"}},  // 8
    {{"AGC+1", "AGC-1", "AGC-3", "AGC-5", "AGC-7", "AGC-9", "AGC-11", "AGC-13", "AGC-15", "AGC-17", "AGC-19",
      "AGC-21", "AGC-23", "AGC-25", "AGC-27", "AGC-29"}},  // 9
    {{"SP_STOP", "SP_START"}},                             // 10
    {{"PATH_MO_SO", "PATH_MO_SI", "PATH_MO_SE", "PATH_MO_SR", "PATH_MO_SH", "PATH_MI_SO", "PATH_MI_SI",
      "PATH_MI_SE", "PATH_MI_SR", "PATH_MI_SH", "PATH_ME_SO", "PATH_ME_SI", "PATH_ME_SE", "PATH_ME_SR",
      "PATH_ME_SH", "PATH_MH_SO", "PATH_MH_SI", "PATH_MH_SE", "PATH_MH_SR", "PATH_MH_SH"}},  // 11
    {{"TAM_P_OFF", "TAM_P_ON", "TAM_R_OFF", "TAM_R_ON"}},                                    // 12
    {{"BUZZ_TONE_OFF_7Q", "BUZZ_TONE_ON_7Q"}},                                               // 13
    {{"SIDE_VOL_0", "SIDE_VOL_1", "SIDE_VOL_2", "SIDE_VOL_3", "SIDE_VOL_4", "SIDE_VOL_5", "SIDE_VOL_6",
      "SIDE_VOL_7"}},  // 14
    {{"MIC_VOL_0",  "MIC_VOL_1",  "MIC_VOL_2",  "MIC_VOL_3",  "MIC_VOL_4",  "MIC_VOL_5",  "MIC_VOL_6",
      "MIC_VOL_7",  "MIC_VOL_8",  "MIC_VOL_9",  "MIC_VOL_10", "MIC_VOL_11", "MIC_VOL_12", "MIC_VOL_13",
      "MIC_VOL_14", "MIC_VOL_15", "MIC_VOL_16", "MIC_VOL_17", "MIC_VOL_18", "MIC_VOL_19", "MIC_VOL_20",
      "MIC_VOL_21", "MIC_VOL_22", "MIC_VOL_23", "MIC_VOL_24"}},  // 15
    {{"SP1_VOL_0", "SP1_VOL_1", "SP1_VOL_2", "SP1_VOL_3", "SP1_VOL_4", "SP1_VOL_5", "SP1_VOL_6", "SP1_VOL_7",
      "SP1_VOL_8", "SP1_VOL_9", "SP1_VOL_10", "SP1_VOL_11", "SP1_VOL_12"}},            // 16
    {{"SP2_VOL_0", "SP2_VOL_1", "SP2_VOL_2", "SP2_VOL_3", "SP2_VOL_4", "SP2_VOL_5"}},  // 17
    {{"GET_KEY_ENA", "GET_KEY_DIS"}},                                                  // 18
    {{"CONTRL_ALL_OFF_7Q", "CONTRL_AUD_ON_7Q", "CONTRL_CLED_ON_7Q", "CONTRL_CHAR_ON_7Q", "CONTRL_PAGE_ON_7Q",
      "CONTRL_VIB_ON_7Q", "CONTRL_SIM_ON_7Q", "CONTRL_LGRE_ON_7Q", "CONTRL_LRED_ON_7Q", "CONTRL_LBLU_ON_7Q",
      "CONTRL_LRGB_ON_7Q", "CONTRL_PA_GATE_ON", "CONTRL_RTS_ON_7Q", "CONTRL_VCO_ON_7Q", "CONTRL_KEY_LIT_7Q",
      "CONTRL_AADC_ON_7Q", "CONTRL_ALL_ON_7Q", "CONTRL_ALL_LED_7Q"}},  // 19
    {{"CHK_LCD1_P1", "CHK_LCD1_P2", "CHK_LCD1_P3", "CHK_LCD1_P4"}},    // 20
    {{"SET_ERR_ENA", "SET_ERR_DIS"}},                                  // 21
    {{"DMY_SIM_ENA", "DMY_SIM_DIS"}},                                  // 22
    {{"TERM_TEST"}},                                                   // 23
    {{"GET_SIM_STAT"}},                                                // 24
    {{"GET_CHK_S_00", "GET_CHK_S_01", "GET_CHK_S_02"}},                // 25
};

}  // namespace kr7q
