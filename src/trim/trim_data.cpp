// Trim data view and programming.
#include "trim/trim_data.h"

namespace kr7q {

const char* const TrimData::sel_tdat_view[6] = {
    " VIEW TRIM PL Mch", "      TRIM PL Hch", "      TRIM PL Lch",
    "      TRIM PL Tch", "      TRIM PL Bch", "      TRIM Other ",
};

const char* const TrimData::sel_tdat_prog[kProgMenus] = {
    " PROG TRIM PL Mch GSM", "      TRIM PL Hch GSM", "      TRIM PL Lch GSM", "      TRIM PL Mch DCS",
    "      TRIM PL Hch DCS", "      TRIM PL Lch DCS", "      TRIM PL Tch DCS", "      TRIM PL Bch DCS",
    "      TRIM RSSI      ", "      TRIM Other     ",
};

const char* const TrimData::sel_pl_gain_gsm[15] = {
    " PL5  GAIN GSM", " PL6  GAIN GSM", " PL7  GAIN GSM", " PL8  GAIN GSM", " PL9  GAIN GSM",
    " PL10 GAIN GSM", " PL11 GAIN GSM", " PL12 GAIN GSM", " PL13 GAIN GSM", " PL14 GAIN GSM",
    " PL15 GAIN GSM", " PL16 GAIN GSM", " PL17 GAIN GSM", " PL18 GAIN GSM", " PL19 GAIN GSM",
};

const char* const TrimData::sel_pl_gain_lch_gsm[15] = {
    " PL5  GAIN Lch GSM", " PL6  GAIN Lch GSM", " PL7  GAIN Lch GSM", " PL8  GAIN Lch GSM",
    " PL9  GAIN Lch GSM", " PL10 GAIN Lch GSM", " PL11 GAIN Lch GSM", " PL12 GAIN Lch GSM",
    " PL13 GAIN Lch GSM", " PL14 GAIN Lch GSM", " PL15 GAIN Lch GSM", " PL16 GAIN Lch GSM",
    " PL17 GAIN Lch GSM", " PL18 GAIN Lch GSM", " PL19 GAIN Lch GSM",
};

const char* const TrimData::sel_pl_gain_dcs[16] = {
    " PL0  GAIN DCS", " PL1  GAIN DCS", " PL2  GAIN DCS", " PL3  GAIN DCS",
    " PL4  GAIN DCS", " PL5  GAIN DCS", " PL6  GAIN DCS", " PL7  GAIN DCS",
    " PL8  GAIN DCS", " PL9  GAIN DCS", " PL10 GAIN DCS", " PL11 GAIN DCS",
    " PL12 GAIN DCS", " PL13 GAIN DCS", " PL14 GAIN DCS", " PL15 GAIN DCS",
};

const char* const TrimData::sel_rssi[10] = {
    " RSSI Lch  GSM   ", " RSSI Mch  GSM   ", " RSSI Hch  GSM   ", " RSSI Comp GSM   ", " RSSI Lch  DCS   ",
    " RSSI Mch  DCS   ", " RSSI Hch  DCS   ", " RSSI Tch  DCS   ", " RSSI Bch  DCS   ", " RSSI Comp DCS   ",
};

const char* const TrimData::sel_other[15] = {
    " FACTORY DEFAULT ", " IQCH GAIN       ", " ICH  OFFSET     ", " QCH  OFFSET     ", " BAT TEMP        ",
    " BAT VOLT HIGH   ", " BAT VOLT LOW    ", " DAC REFENCE     ", " DELTA V         ", " V IGNORE        ",
    " TIMER OFFSET    ", " COMPLETE OFFSET ", " AFC OFFSET      ", " RTC COMP        ", " LCD CONTRAST    ",
};

const TrimData::ProgMenu TrimData::prog_menus[kProgMenus] = {
    {sel_pl_gain_gsm, 15, 17, " M ch "},     {sel_pl_gain_gsm, 15, 17, " H ch "},
    {sel_pl_gain_lch_gsm, 15, 17, " L ch "}, {sel_pl_gain_dcs, 16, 18, " M ch "},
    {sel_pl_gain_dcs, 16, 18, " H ch "},     {sel_pl_gain_dcs, 16, 18, " L ch "},
    {sel_pl_gain_dcs, 16, 18, " T ch "},     {sel_pl_gain_dcs, 16, 18, " B ch "},
    {sel_rssi, 10, 13, nullptr},             {sel_other, 15, 17, nullptr},
};

const char* const TrimData::sel_tdat_group[11] = {
    " PROG GROUP PL Ach GSM", "      GROUP PL Mch GSM", "      GROUP PL Hch GSM", "      GROUP PL Lch GSM",
    "      GROUP PL Ach DCS", "      GROUP PL Mch DCS", "      GROUP PL Hch DCS", "      GROUP PL Lch DCS",
    "      GROUP PL Tch DCS", "      GROUP PL Bch DCS", "      GROUP PL I/P DCS",
};

TrimData::TrimData(Bench& bench) : bench_(bench) {}

bool TrimData::exec_tdat_prog(int k) {
  if (k < 0 || k >= kProgMenus) return false;
  const ProgMenu& sub = prog_menus[k];
  const int wret = bench_.cons.win_menu(55, 3, 22, sub.dy, sub.rows, sub.n, sub.title);
  if (wret < 0) return false;
  exec_tdat_prog_entry(k, wret);
  return true;
}

void TrimData::exec_tdat_view(int) {}
void TrimData::exec_tdat_prog_entry(int, int) {}
void TrimData::exec_tdat_group(int) {}

}  // namespace kr7q
