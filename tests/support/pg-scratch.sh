#!/usr/bin/env bash
# A scratch PostgreSQL server standing in for the factory database in the tests.
#   pg-scratch.sh start STATE_DIR   initdb in a fresh /tmp folder, start it on a free loopback
#                                   port with a private socket folder, create the database
#                                   "Vuridideza" with sp_MAC_allocation_insert, and write
#                                   STATE_DIR/odbc.ini and odbcinst.ini for ODBCINI/ODBCSYSINI
#   pg-scratch.sh stop STATE_DIR    stop the server and remove its folder
# Data sources: "Vor_uvoz" (the server), "Vor_uvoz_unreachable" (a loopback port nobody
# listens on) and "Vor_uvoz_silent" (a port that accepts connections and never answers). initdb and postgres refuse to run as root: as root they run as "postgres".
set -euo pipefail

cmd=${1:?start or stop}
state=${2:?state folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "pg-scratch: PostgreSQL server binaries not found" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

stop() {
  if [ -f "$state/silent.pid" ]; then
    kill "$(cat "$state/silent.pid")" 2>/dev/null || true
    rm -f "$state/silent.pid"
  fi
  [ -f "$state/datadir" ] || return 0
  local data
  data=$(cat "$state/datadir")
  if [ -d "$data/db" ]; then
    as_server "$bindir/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$data" "$state/datadir"
}

case $cmd in
stop)
  stop
  ;;
start)
  stop
  mkdir -p "$state"
  data=$(mktemp -d /tmp/flc-pg.XXXXXX)
  echo "$data" >"$state/datadir"
  mkdir -p "$data/sock"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$data"; fi
  as_server "$bindir/initdb" -D "$data/db" -U flc --auth=trust -E UTF8 --no-locale \
    >"$state/initdb.log" 2>&1 || { cat "$state/initdb.log" >&2; exit 1; }

  port=
  for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 30000))
    listening "$candidate" && continue
    if as_server "$bindir/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $candidate -k $data/sock -c fsync=off" \
      start >/dev/null; then
      port=$candidate
      break
    fi
  done
  [ -n "$port" ] || { cat "$data/server.log" >&2 || true; exit 1; }
  dead=
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    listening "$candidate" || { dead=$candidate; break; }
  done

  silent=
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    if [ "$candidate" != "$dead" ] && ! listening "$candidate"; then silent=$candidate; break; fi
  done
  # Detached from the test runner's output, which would otherwise wait for it.
  setsid socat "TCP-LISTEN:$silent,bind=127.0.0.1,reuseaddr,fork" SYSTEM:"sleep 600" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$state/silent.pid"

  psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U flc)
  "${psql[@]}" -d postgres -c 'CREATE DATABASE "Vuridideza"'
  "${psql[@]}" -d Vuridideza <<'SQL'
-- Addresses are issued once per PCB; asking again for the same PCB repeats it. Some work
-- orders stand for a database that misbehaves.
CREATE TABLE mac_allocations (pcb text PRIMARY KEY, mac integer NOT NULL);
CREATE SEQUENCE mac_numbers START 66211; -- 01 02 A3
CREATE FUNCTION sp_MAC_allocation_insert(laser_wo_number varchar(20), product_type varchar(40),
                                         controller_board_sn varchar(40))
RETURNS TABLE ("MAC_number" integer, "Error_Status" integer, partno text)
LANGUAGE plpgsql AS $$
DECLARE
  issued integer;
BEGIN
  IF laser_wo_number = '999001' THEN PERFORM pg_sleep(10); END IF; -- beyond the time-out
  IF laser_wo_number = '999002' THEN -- an issued address without a number
    RETURN QUERY SELECT NULL::integer, 0, 'PN-Q7 rev B'::text; RETURN;
  END IF;
  IF laser_wo_number = '999003' THEN RETURN; END IF; -- no row at all
  IF laser_wo_number = '999004' THEN -- more than 24 bits
    RETURN QUERY SELECT 16777216, 0, 'PN-Q7'::text; RETURN;
  END IF;
  IF laser_wo_number !~ '^[0-9]+$' THEN RETURN QUERY SELECT 0, -1, ''::text; RETURN; END IF;
  IF laser_wo_number::integer < 100000 THEN RETURN QUERY SELECT 0, -2, ''::text; RETURN; END IF;
  IF length(controller_board_sn) < 13 THEN RETURN QUERY SELECT 0, -3, ''::text; RETURN; END IF;
  SELECT mac INTO issued FROM mac_allocations WHERE pcb = controller_board_sn;
  IF FOUND THEN
    RETURN QUERY SELECT issued, 1, 'PN-Q7-50 rev B'::text; RETURN;
  END IF;
  issued := nextval('mac_numbers');
  INSERT INTO mac_allocations VALUES (controller_board_sn, issued);
  RETURN QUERY SELECT issued, 0, 'PN-Q7-50 rev B'::text;
END $$;
SQL

  driver=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n 1)
  [ -n "$driver" ] || { echo "pg-scratch: psqlODBC (odbc-postgresql) not installed" >&2; exit 1; }
  cat >"$state/odbcinst.ini" <<EOF2
[PostgreSQL Unicode]
Description = PostgreSQL ODBC driver (Unicode)
Driver = $driver
EOF2
  cat >"$state/odbc.ini" <<EOF2
[Vor_uvoz]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = $port
Database = Vuridideza
Username = flc
Password =
SSLmode = disable

[Vor_uvoz_unreachable]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = ${dead:-1}
Database = Vuridideza
Username = flc
SSLmode = disable

[Vor_uvoz_silent]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = $silent
Database = Vuridideza
Username = flc
SSLmode = disable
EOF2
  echo "pg-scratch: PostgreSQL on 127.0.0.1:$port, data in $data"
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
