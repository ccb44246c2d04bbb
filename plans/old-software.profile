# A simulated handset with the software before the release R0150B, for the
# example plan software-release.toml, which fails on it:
#
#   kr7q-station --simulate=old-software.profile run software-release.toml
sw_version = KR7Q012211R0140A
