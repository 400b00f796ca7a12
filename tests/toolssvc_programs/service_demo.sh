#!/usr/bin/env bash
# A whole run of the service in a Wine prefix of its own, as a restore leaves
# it: the service's folder with config.xml, the guest agent package and the
# doubles of the outside programs, two network adapters in the registry, a
# server for the NetConfig document. The service is installed and started
# from the command line, does its work, uninstalls itself and deletes its
# program. Prints every log file, the calls of the outside programs and the
# document the server got; exits 0 only when all of it is as it should be,
# else names what is missing.
#
#   service_demo.sh <build folder> <work folder>
#
# The work folder is made anew; its prefix is a copy of a freshly created one
# that the build keeps (<build folder>/wineprefix-template). Nothing started
# here outlives the script. All traffic stays on 127.0.0.1.
set -u

build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
source_root=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# The service as a restore receives it: the shipped, stripped program.
service_exe=$build/dist/ZorvoToolsSvc.exe
double_exe=$build/tests/program_double.exe
listener_exe=$build/tests/netconfig_listener.exe
fixture_exe=$build/tests/machine_fixture.exe
config=$source_root/examples/config.xml

prefix=$work/prefix
svc_dir=$prefix/drive_c/ZorvoDemo/svc
log_dir=$prefix/drive_c/ZorvoDemo/logs
document=$prefix/drive_c/ZorvoDemo/netconfig.xml
svc_win='C:\ZorvoDemo\svc'
log_win='C:\ZorvoDemo\logs'

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

missing=()
listener_pid=

stop_everything() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
    if [ -d "$prefix" ]; then
        "$wineserver" -k 2>/dev/null
        "$wineserver" -w 2>/dev/null
    fi
    [ -n "$listener_pid" ] && wait "$listener_pid" 2>/dev/null
    listener_pid=
}
trap stop_everything EXIT
trap 'exit 143' TERM INT

# Wine programs write to files, never to this script's output: a process
# that inherited it (the wineserver, a console host) could hold it open
# after the script has ended.
run_wine() {
    local out=$1
    shift
    "$wine" "$@" >"$out" 2>&1 </dev/null
}

heading() { printf '\n==== %s ====\n' "$1"; }
need() { missing+=("$1"); }
# Windows text files: compare without their CRs.
plain() { tr -d '\r' <"$1"; }

for file in "$service_exe" "$double_exe" "$listener_exe" "$fixture_exe" "$config"; do
    [ -f "$file" ] || { echo "service demo: $file is missing; build first" >&2; exit 2; }
done
port=$(grep -o 'Port="[0-9]*"' "$config" | head -n 1 | tr -dc '0-9')
ticket=$(grep -o 'TicketId="[^"]*"' "$config" | head -n 1 | sed 's/TicketId="\(.*\)"/\1/')

# A fresh prefix: a copy of one that nothing has run in.
"$source_root/cmake/wine-prefix.sh" "$build/wineprefix-template" || { echo "service demo: no Wine prefix" >&2; exit 2; }
rm -rf "$work/prefix"
cp -a "$build/wineprefix-template" "$prefix"
rm -f "$prefix/.ready"

mkdir -p "$svc_dir"
cp "$service_exe" "$svc_dir/ZorvoToolsSvc.exe"
cp "$config" "$svc_dir/config.xml"
: >"$svc_dir/WinAzureAgent.msi"
for program in netsh ipconfig reg msiexec ping; do
    cp "$double_exe" "$svc_dir/$program.exe"
done
# ping answers once a second until it is ended.
{
    for _ in $(seq 1 600); do
        echo 'out Reply from 127.0.0.1: bytes=32 time<1ms TTL=128\r\n'
        echo 'sleep 1000'
    done
    echo hang
} >"$svc_dir/ping.script"

run_wine "$work/fixture.out" "$fixture_exe" setup "$log_win" ||
    { cat "$work/fixture.out"; echo "service demo: the machine fixture failed" >&2; exit 1; }

# The server keeps an ordinary Wine process running, without which Wine
# would end the service a few seconds after the last command-line program.
run_wine "$work/listener.out" "$listener_exe" "$port" 'C:\ZorvoDemo\netconfig.xml' &
listener_pid=$!
for _ in $(seq 1 300); do
    grep -q '^listening' "$work/listener.out" 2>/dev/null && break
    kill -0 "$listener_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^listening' "$work/listener.out" 2>/dev/null || need "the NetConfig listener on 127.0.0.1:$port"

(cd "$svc_dir" && run_wine "$work/install.out" "$svc_win\\ZorvoToolsSvc.exe" install)
installed=$(cat "$work/install.out")
heading "ZorvoToolsSvc.exe install"
printf '%s\n' "$installed"
[ "$installed" = "Service ZorvoTools was successfully installed." ] || need "the install mode's success line"
(cd "$svc_dir" && run_wine "$work/start.out" "$svc_win\\ZorvoToolsSvc.exe" start)
started=$(cat "$work/start.out")
heading "ZorvoToolsSvc.exe start"
printf '%s\n' "$started"

# The service uninstalls itself when its work is done; then its batch file
# deletes the program and itself.
for _ in $(seq 1 240); do
    [ ! -e "$svc_dir/ZorvoToolsSvc.exe" ] && [ ! -e "$svc_dir/selfdestroy.bat" ] && break
    sleep 0.5
done
# The log files are complete once the service's processes have ended.
sleep 1

heading "log folder $log_win"
for log in "$log_dir"/*.log; do
    [ -f "$log" ] || continue
    heading "$(basename "$log")"
    plain "$log"
done
heading "calls.log"
[ -f "$svc_dir/calls.log" ] && plain "$svc_dir/calls.log"
heading "NetConfig document received by the listener"
[ -f "$document" ] && cat "$document"

all_logs=$(cat "$log_dir"/*.log 2>/dev/null | tr -d '\r')
for line in "Waiting for network adapters ok: found 2 adapters" "Adapter found with pciSlotNumber == 3" \
            "All commands are executed" "Module version: 1.0.0.0"; do
    grep -qF "$line" <<<"$all_logs" || need "the log line \"$line\""
done
# The install and start modes log to Svc.ZorvoTools.log; the service starts
# while the start mode still holds that file and logs to Svc.ZorvoTools_1.log;
# its uninstaller then finds the first one free again.
for log in Svc.ZorvoTools.log Svc.ZorvoTools_1.log; do
    [ -f "$log_dir/$log" ] || need "$log in the log folder"
done
grep -qF "All commands are executed" "$log_dir/Svc.ZorvoTools_1.log" 2>/dev/null ||
    need "the service's work in Svc.ZorvoTools_1.log"
grep -qF "Service [ZorvoTools] was successfully uninstalled." "$log_dir/Svc.ZorvoTools.log" 2>/dev/null ||
    need "the uninstaller's \"Service [ZorvoTools] was successfully uninstalled.\" in Svc.ZorvoTools.log"

expected_calls=$(cat <<EOF
reg ADD HKLM\\SYSTEM\\CurrentControlSet\\Services\\partmgr\\Parameters /v SanPolicy /t REG_DWORD /d 1 /f
netsh interface ipv4 set address source=static name="lo" address=10.0.0.5 mask=255.255.255.0 gateway=10.0.0.1
netsh interface ipv4 delete dnsservers name="lo" all
netsh interface ipv6 delete dnsservers name="lo" all
netsh interface ipv4 add dnsservers name="lo" address=10.0.0.2 validate=no
netsh interface ip set address name="Ethernet 2" source=dhcp
netsh interface ipv6 set interface "Ethernet 2" managedaddress=enabled
netsh interface ipv4 set dnsservers name="Ethernet 2" source=dhcp
netsh interface ipv6 set dnsservers name="Ethernet 2" source=dhcp
msiexec  /i "$svc_win\\WinAzureAgent.msi" /qn REBOOT=ReallySuppress /L*v! "$log_win\\WinAzureAgent.msi.log"
ping 127.0.0.1 -t -w 1000
EOF
)
if [ "$(plain "$svc_dir/calls.log" 2>/dev/null)" != "$expected_calls" ]; then
    need "calls.log exactly as follows:"$'\n'"$expected_calls"
fi

doc=$(cat "$document" 2>/dev/null)
grep -qF "TicketId=\"$ticket\"" <<<"$doc" || need "TicketId=\"$ticket\" in the NetConfig document"
grep -q '<NetworkAdapter [^>]*Adapter="lo"[^>]*IsReconfig="true"' <<<"$doc" ||
    need "the adapter \"lo\" with IsReconfig=\"true\" in the NetConfig document"

run_wine "$work/service-error.out" "$fixture_exe" service-error ZorvoTools
service_error=$(tr -d '\r\n' <"$work/service-error.out")
left=()
[ -e "$svc_dir/ZorvoToolsSvc.exe" ] && left+=(ZorvoToolsSvc.exe)
[ -e "$svc_dir/selfdestroy.bat" ] && left+=(selfdestroy.bat)
heading "result"
if [ "$service_error" = 1060 ] && [ ${#left[@]} -eq 0 ]; then
    echo "service ZorvoTools removed (1060); ZorvoToolsSvc.exe and selfdestroy.bat deleted"
else
    echo "service ZorvoTools: OpenService gives ${service_error:-nothing}; left in $svc_win: ${left[*]:-nothing}"
    [ "$service_error" = 1060 ] || need "the service removed (OpenService 1060)"
    [ ${#left[@]} -eq 0 ] || need "${left[*]} deleted"
fi

stop_everything
if [ ${#missing[@]} -gt 0 ]; then
    heading "missing"
    printf -- '- %s\n' "${missing[@]}"
    exit 1
fi
exit 0
