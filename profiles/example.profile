# A simulated KR7Q handset for the station's --simulate=PROFILE option.
#
# Lines are "key = value". Blank lines and lines starting with '#' are ignored;
# a '#' after a blank also starts a comment, so put a text that needs one in
# double quotes ("..."), which also keeps its leading and trailing blanks.
# Every key may be left out; the values below are the defaults of a good
# handset. A mistake (unknown key, bad value) stops the station with a message
# naming this file and the line.

# --- identity: what the handset answers to the identity reads ---------------

# Product type, at most 15 characters. Types that sort after "KR7Q" (every type
# beginning "KR7Q") keep their power-level trim values in the two-byte form;
# others, for example "KR5Q-A1", in the one-byte form.
product_type = KR7Q-B2

# Software version, 16 characters: 6 + 2 + 2 + 6, shown as KR7Q01/23/07/R0150B.
sw_version = KR7Q012307R0150B

# IMEI, at most 15 characters.
imei = 490154203237518

# Product numbers 1 and 2, at most 15 characters each.
product_number_1 = NSE-8 0501234
product_number_2 = HW 0105 B2

# Station information, 13 characters (shorter texts are filled with blanks).
station_info = BENCH-01 2026

# --- timing -------------------------------------------------------------------

# Milliseconds from MAIN SUPPLY and IGNITION on (or from leaving test mode) to
# the start-up frame. The station waits 10 s for the first one and 3 s after
# leaving test mode. 0 to 60000.
boot_ms = 400

# Milliseconds the handset thinks before each reply. The station waits about
# 4 to 5 s for most acknowledgements. 0 to 10000.
think_ms = 5

# Milliseconds between status reports: in test mode once the status screen is
# enabled, in normal mode always (state changes are reported at once as well,
# and now and then a call comes in). 0: no periodic reports, so in normal mode
# only the first report and the changes keys cause. 0 to 3600000.
status_ms = 5000

# --- readings -----------------------------------------------------------------

# What the handset measures: each reading is its level, plus its drift for
# every power-up since the station started (the first power-up has none), plus
# a draw from a normal distribution whose standard deviation is the spread,
# from the handset's own generator (the same seed gives the same readings).
# A fixture or a trial varies them: a unit whose RSSI creeps toward its limit,
# a battery line that reads low.

# MEAS_RSSI (and the status reports), dBm: level -110 to 17.5 (the handset
# reports half-dB steps), spread 0 to 50 dB, drift -50 to 50 dB per power-up.
rssi_level = -88.0
rssi_spread = 0.7
rssi_drift = 0

# GET_ADC's battery voltage line (channel 0), mV: level 0 to 65535, spread 0 to
# 10000, drift -10000 to 10000 per power-up.
battery_level = 3721.5
battery_spread = 1.2
battery_drift = 0

# The seed of the readings' generator, 0 to 999999999.
reading_seed = 1

# --- faults ---------------------------------------------------------------------

# How the handset starts:
#   normal    start-up frame 00 80 01 5A, then obeys the station's answer
#   silent    sends nothing at all (the station reports " SFA RESPONSE FAIL ")
#   status N  its first frame is a status report with power-on status N,
#             0 to 255 (N = 1 gives " OFF/ON 01 EPROM sumcheck error "; N = 3
#             makes the station pause 2 s and then fail the start-up check)
#   wrong     its first frame is something else (" SFA INITIAL ACK FAIL ")
startup = normal

# nak = NAME CODE  (repeatable): refuse the command NAME with NAK code CODE,
# two hexadecimal digits as the log shows them (01 DATA OUT OF RANGE, 0A FLASH
# ACCESS FAILED, ...). NAME is the station's command name, in any case;
# aliases of one frame (GET_PRD_TYP and GET_PROD_TYPE) are the same command.
# nak = GET_IMEI 02
# nak = PRG_TD_MPL10_G 0D

# no_answer = NAME  (repeatable): the command is lost, never done and never
# answered, so the station times out. For TERM_TEST the missing answer is the
# second start-up frame.
# no_answer = GET_ST_INFO

# garbage = N: N random bytes (never 00, so never a start byte) on the line
# before every reply. The same bytes in every run. 0 to 255.
garbage = 0

# --- memory between runs -------------------------------------------------------

# state = FILE: keep the handset's memory (saved trim values, memory settings,
# variant, custom data, clock, media block) in FILE between runs: read when the
# station starts, written whole when it ends. A relative name counts from this
# profile's directory. Left out, every run starts from the factory state.
# state = bench.state
