#!/usr/bin/env bash
# The demo home that scripts/run.sh starts the program on, and the demo
# devices the device emulator plays for it. Sourced by run.sh; run on its own
# as `demo-home.sh HOME` it makes HOME unless a home of this script's version
# is there already. The home holds the user's data only: the program reads its
# own files (skins, language files, the rights catalog) beside itself.

# The demo devices, all on loopback: Hik recorders and HX cameras on one
# port, P2P cameras found by UID through the emulator's directory. Every
# address and port can be set from the environment, so that two people can
# run the demo on one machine:
#   HIK_BASE        the first Hik recorder (default 127.0.0.2); the second
#                   and the two P2P cameras take the next three addresses
#   HX_BASE         the first HX camera (default 127.0.0.10), the second the next
#   DEVICE_PORT     the port of the recorders and HX cameras (default 8000)
#   DIRECTORY_PORT  the P2P directory's port on 127.0.0.1 (default 32100)
#   DISCOVERY_PORT  the LAN discovery responder's port on 127.0.0.1 (default 37020)
PASSWORD=12345
HIK_BASE=${HIK_BASE:-127.0.0.2}
HX_BASE=${HX_BASE:-127.0.0.10}
DEVICE_PORT=${DEVICE_PORT:-8000}
DIRECTORY_PORT=${DIRECTORY_PORT:-32100}
DISCOVERY_PORT=${DISCOVERY_PORT:-37020}
P2P_UIDS=(VSTM0000000000000001 VSTM0000000000000002)

# Refuses an address off loopback or a port out of range, naming the variable.
demo_check_address() {  # name value
  if ! [[ $2 =~ ^127\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]] ||
    ((BASH_REMATCH[1] > 255 || BASH_REMATCH[2] > 255 || BASH_REMATCH[3] > 255 ||
      (10#${BASH_REMATCH[1]} << 16 | 10#${BASH_REMATCH[2]} << 8 | 10#${BASH_REMATCH[3]}) + 3 > 16777215)); then
    echo "demo: $1=$2 is no loopback address with room for the devices after it (127.0.0.1 to 127.255.255.252)" >&2
    return 1
  fi
}
demo_check_port() {  # name value
  if ! [[ $2 =~ ^[0-9]{1,5}$ ]] || ((10#$2 < 1 || 10#$2 > 65535)); then
    echo "demo: $1=$2 is no port (1 to 65535)" >&2
    return 1
  fi
}
# The address n places after address.
demo_next_address() {  # address n
  local IFS=.
  local -a p=($1)
  local v=$(((10#${p[1]} << 16 | 10#${p[2]} << 8 | 10#${p[3]}) + $2))
  echo "127.$((v >> 16 & 255)).$((v >> 8 & 255)).$((v & 255))"
}
demo_check_settings() {
  demo_check_address HIK_BASE "$HIK_BASE" && demo_check_address HX_BASE "$HX_BASE" &&
    demo_check_port DEVICE_PORT "$DEVICE_PORT" && demo_check_port DIRECTORY_PORT "$DIRECTORY_PORT" &&
    demo_check_port DISCOVERY_PORT "$DISCOVERY_PORT" || return 1
  # Ports as plain numbers ("08000" is 8000).
  DEVICE_PORT=$((10#$DEVICE_PORT)) DIRECTORY_PORT=$((10#$DIRECTORY_PORT)) DISCOVERY_PORT=$((10#$DISCOVERY_PORT))
}
HIK_HOSTS=("$HIK_BASE" "$(demo_next_address "$HIK_BASE" 1)")
HX_HOSTS=("$HX_BASE" "$(demo_next_address "$HX_BASE" 1)")
# What the home's files name: a home made for other addresses is made again.
demo_devices() { echo "${HIK_HOSTS[*]} ${HX_HOSTS[*]} $DEVICE_PORT"; }

# What the demo home holds changes now and then: a home made by an older
# script is made again (its logs, indexes and recordings stay).
DEMO_VERSION=6

# Writes the demo home: the settings (automatic log-in as the built-in
# administrator), the device file listing the emulated devices with their
# families (DVRType: 0 Hik, 10 HX, 32 P2P, which picks each one's adapter;
# Vendor, the code the device dialog shows, the same),
# the administrator's saved desktop showing the six demo cameras in a split
# of six, and alarm rules with a sound for the recorders and HX cameras.
make_demo_home() {
  local home=$1
  mkdir -p "$home"
  # The devices a search finds are given the demo devices' password, on
  # every route: the On line search (SearchHikPassword, SearchP2PPassword)
  # and the LAN search of the tree's "Add Camera" (P2PCameraPassword).
  cat > "$home/vistamon.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Root>
 <Parameter AutoLogin="1" AutoUser="admin" SearchHikPassword="$PASSWORD" SearchP2PPassword="$PASSWORD" P2PCameraPassword="$PASSWORD"/>
</Root>
XML
  local base=1 n=0
  device() {  # name host port family channels alarm-in
    n=$((n + 1))
    printf '  <_%032X NAME="%s" DOT="3" Host="%s" User="admin" Pwd="%s" Port="%s" CameraBase="%s" Vendor="%s" DVRType="%s" ChannelCount="%s" AlarmIn="%s" AlarmOut="%s"/>\n' \
      "$n" "$1" "$2" "$PASSWORD" "$3" "$base" "$4" "$4" "$5" "$6" "$((${6} > 0 ? 1 : 0))"
    base=$((base + $5))
  }
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo '<Root NAME="Demo" Ver="1">'
    echo ' <_000000000000000000000000000000FF NAME="Center" DeviceCount="6" Master="1" DOT="1">'
    device "Hik 1" "${HIK_HOSTS[0]}" "$DEVICE_PORT" 0 4 4
    device "Hik 2" "${HIK_HOSTS[1]}" "$DEVICE_PORT" 0 4 4
    device "HX 1" "${HX_HOSTS[0]}" "$DEVICE_PORT" 10 2 4
    device "HX 2" "${HX_HOSTS[1]}" "$DEVICE_PORT" 10 2 4
    device "P2P 1" "${P2P_UIDS[0]}" 0 32 1 0
    device "P2P 2" "${P2P_UIDS[1]}" 0 32 1 0
    echo ' </_000000000000000000000000000000FF>'
    echo '</Root>'
  } > "$home/DevData.xml"
  # The first camera of each device in windows 1 to 6, as the program saves
  # the desktop of the user admin when it closes, in the data folder as it
  # exists in any spelling (the program finds it so).
  local data
  data=$(find "$home" -mindepth 1 -maxdepth 1 -type d -iname data -print -quit)
  data=${data:-$home/data}
  mkdir -p "$data"
  local window=0
  shown() {  # host port
    printf '  <I%s HOST="%s" PORT="%s" CHANNEL="0" PREVIEW="%s"/>\n' "$((window + 1))" "$1" "$2" "$window"
    window=$((window + 1))
  }
  {
    echo '<?xml version="1.0" encoding="gb2312"?>'
    echo '<Root>'
    echo ' <Iadmin SPLITTER="6" FULLSCREEN="0">'
    shown "${HIK_HOSTS[0]}" "$DEVICE_PORT"
    shown "${HIK_HOSTS[1]}" "$DEVICE_PORT"
    shown "${HX_HOSTS[0]}" "$DEVICE_PORT"
    shown "${HX_HOSTS[1]}" "$DEVICE_PORT"
    shown "${P2P_UIDS[0]}" 0
    shown "${P2P_UIDS[1]}" 0
    echo ' </Iadmin>'
    echo '</Root>'
  } > "$data/Desktop.xml"
  # Alarm input 0 of each Hik recorder and HX camera shows the alarm text,
  # plays alarmwave/1.wav and records the device's first camera.
  local task=0
  rule() {  # host
    task=$((task + 1))
    printf '  <_%032X HOST="%s" PORT="%s" ALARMCH="0">\n' "$task" "$1" "$DEVICE_PORT"
    printf '   <A1><IN Type="0" IsAnd="0"/><OUT Type="0" ShowWord="1" PlayWav="1" PlayWavLen="3" RecordCam="1" EMap="0" ShowVideo="0" PrePoint="0" Speek="0" UpToFTP="0" SendMail="0" AlarmOut="0" Alert=""/></A1>\n'
    printf '  </_%032X>\n' "$task"
  }
  {
    echo '<?xml version="1.0" encoding="gb2312"?>'
    echo '<Root Ver="1">'
    rule "${HIK_HOSTS[0]}"
    rule "${HIK_HOSTS[1]}"
    rule "${HX_HOSTS[0]}"
    rule "${HX_HOSTS[1]}"
    echo '</Root>'
  } > "$data/AlarmDef.xml"
  mkdir -p "$home/alarmwave"
  write_alarm_sound "$home/alarmwave/1.wav"
  demo_devices > "$home/demo-devices"
  echo "$DEMO_VERSION" > "$home/demo-version"
}

# A two-tone chime of one second, 8 kHz 16-bit mono PCM.
write_alarm_sound() {
  python3 - "$1" <<'PY'
import math, struct, sys, wave
rate = 8000
samples = b"".join(
    struct.pack("<h", int(9000 * math.sin(2 * math.pi * (880 if (i // 2000) % 2 == 0 else 660) * i / rate)))
    for i in range(rate))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(samples)
PY
}

# Makes home unless it holds a demo home of this version already.
ensure_demo_home() {
  local home=$1
  if [ ! -e "$home/DevData.xml" ]; then
    echo "run: creating the demo home folder $home"
    make_demo_home "$home"
  elif [ "$(cat "$home/demo-version" 2>/dev/null)" != "$DEMO_VERSION" ]; then
    echo "run: the demo home folder $home was made by an older run.sh; making its devices, settings and desktop again"
    make_demo_home "$home"
  elif [ "$(cat "$home/demo-devices" 2>/dev/null)" != "$(demo_devices)" ]; then
    echo "run: the demo home folder $home names other device addresses; making its devices, settings and desktop again"
    make_demo_home "$home"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -ne 1 ]; then
    echo "usage: $0 HOME" >&2
    exit 2
  fi
  demo_check_settings || exit 2
  ensure_demo_home "$1"
fi
