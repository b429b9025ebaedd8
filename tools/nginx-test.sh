#!/usr/bin/env bash
# Starts or stops the nginx that the tests and the download benchmark fetch from: a
# private instance on free 127.0.0.1 ports, run as the current user, with its
# configuration, pid file, logs and temporary folders inside the given state folder.
#
#   tools/nginx-test.sh start STATE_DIR   serves STATE_DIR/www; writes STATE_DIR/port
#   tools/nginx-test.sh stop STATE_DIR    stops it and removes STATE_DIR/port
#
# The same folder is also served over HTTPS on further ports, one per certificate or
# TLS setting the tests need (STATE_DIR/https-ports holds "name port" lines):
#
#   good       "localhost", issued by a throw-away test CA; TLS 1.2 and 1.3
#   untrusted  "localhost", self-signed
#   wronghost  "wrong-host.invalid", issued by the test CA
#   expired    "localhost", issued by the test CA, valid only in 2020
#   tls11      the good certificate, TLS 1.0 and 1.1 only
#   tls12      the good certificate, TLS 1.2 only
#   tls13      the good certificate, TLS 1.3 only
#
# Every HTTPS server also answers "/v1/auth/login", "/v1/auth/session" and
# "/v1/status" with fixed JSON, and redirects "/to-http/PATH" to PATH on the plain
# port and "/to-https/PATH" to PATH on the good port. The test CA
# (STATE_DIR/tls/ca.pem) is new on every start, its key is deleted as soon as the
# certificates are issued, and name constraints let it vouch only for "localhost"
# and 127.0.0.1. Nothing here trusts it: the Windows tests add it to the root store
# of the Wine prefix they run in (tests/support/test_tls.cpp).
#
# The Windows tests find the instance through STATE_DIR/port and STATE_DIR/https-ports
# (the build passes them the folder) and skip when they are missing.
set -euo pipefail

action=${1:-}
state=${2:-}
if [ -z "$action" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
https_names=(good untrusted wronghost expired tls11 tls12 tls13)

stop_nginx() {
  if [ -f "$state/nginx.pid" ]; then
    local pid
    pid=$(cat "$state/nginx.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill -QUIT "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -TERM "$pid" 2>/dev/null || true
    fi
    rm -f "$state/nginx.pid"
  fi
  rm -f "$state/port" "$state/https-ports"
}

# Issues the certificates of the HTTPS servers from a CA made for this start only.
make_certificates() {
  local tls=$state/tls
  rm -rf "$tls"
  mkdir -p "$tls/issued"
  (
    set -e
    cd "$tls"
    umask 077
    curve=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
    openssl req -x509 "${curve[@]}" -keyout ca.key -out ca.pem -days 30 \
      -subj "/CN=Quillfen Launcher test CA $(date -u +%Y%m%d%H%M%S)" \
      -addext "basicConstraints=critical,CA:true" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -addext "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255"
    cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
CNF
    : >index.txt
    echo 1000 >serial
    issue() { # name, host name, then the validity options of "openssl ca"
      local name=$1 host=$2
      shift 2
      openssl req "${curve[@]}" -keyout "$name.key" -out "$name.csr" -subj "/CN=$host" \
        -addext "subjectAltName=DNS:$host"
      openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in "$name.csr" \
        -out "$name.pem" "$@"
    }
    issue good localhost -days 30
    issue wronghost wrong-host.invalid -days 30
    issue expired localhost -startdate 20200101000000Z -enddate 20210101000000Z
    openssl req -x509 "${curve[@]}" -keyout untrusted.key -out untrusted.pem -days 30 \
      -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost"
    # Throw-away: nothing can be issued by this CA after this start.
    rm -f ca.key ./*.csr
    chmod 644 ca.pem
  ) >"$state/logs/tls.log" 2>&1
}

# The locations every HTTPS server has, so that a failure can only come from TLS.
write_https_locations() {
  local plain=$1 good=$2
  cat >"$state/https-locations.conf" <<CONF
root $state/www;
location / { }
location ~ ^/to-http/(.*)\$ { return 302 http://localhost:$plain/\$1; }
location ~ ^/to-https/(.*)\$ { return 302 https://localhost:$good/\$1; }
location = /v1/auth/login {
  default_type application/json;
  return 200 '{"accessToken":"at.tls-test","refreshToken":"rt.tls-test","accountId":"acc-tls","expiresInSeconds":900}';
}
location = /v1/auth/session {
  default_type application/json;
  return 200 '{"loginName":"tls-user","accountId":"acc-tls"}';
}
location = /v1/status {
  default_type application/json;
  return 200 '{"format":"duskmere-server-status-v1","updatedUtc":"2026-01-01T00:00:00Z","realms":[]}';
}
CONF
}

# Prints one HTTPS server block: name, port, certificate name, TLS directives.
https_server() {
  local name=$1 port=$2 cert=$3 directives=$4
  cat <<CONF
  server { # $name
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $state/tls/$cert.pem;
    ssl_certificate_key $state/tls/$cert.key;
    $directives
    include $state/https-locations.conf;
  }
CONF
}

# Prints the HTTPS server blocks for the ports (the plain port first) and writes the
# port list that the tests read once nginx runs.
https_blocks() {
  local ports=("$@")
  local i
  : >"$state/https-ports.new"
  for i in "${!https_names[@]}"; do
    echo "${https_names[$i]} ${ports[$((i + 1))]}" >>"$state/https-ports.new"
  done
  write_https_locations "${ports[0]}" "${ports[1]}"
  local modern="ssl_protocols TLSv1.2 TLSv1.3;"
  https_server good "${ports[1]}" good "$modern"
  https_server untrusted "${ports[2]}" untrusted "$modern"
  https_server wronghost "${ports[3]}" wronghost "$modern"
  https_server expired "${ports[4]}" expired "$modern"
  # OpenSSL 3 refuses TLS 1.0 and 1.1 at its default security level.
  https_server tls11 "${ports[5]}" good "ssl_protocols TLSv1 TLSv1.1; ssl_ciphers DEFAULT:@SECLEVEL=0;"
  https_server tls12 "${ports[6]}" good "ssl_protocols TLSv1.2;"
  https_server tls13 "${ports[7]}" good "ssl_protocols TLSv1.3;"
}

write_config() {
  local port=$1 https=$2
  # As root the workers would otherwise switch to "nobody", who may not read the
  # build folder; as any other user nginx refuses the directive.
  local user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
  cat >"$state/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 2;
pid $state/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  default_type application/octet-stream;
  types { application/json json; }
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    root $state/www;
    location / { }
    # The same files at a slow pace per connection, so a screenshot or a test can
    # catch a download in the middle.
    location /slow/ { alias $state/www/; limit_rate 96k; }
  }
$https
}
CONF
}

# Prints the given number of distinct free loopback ports.
free_ports() {
  python3 -c '
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))' "$1"
}

case $action in
  start)
    if [ ! -x "$nginx_bin" ]; then
      echo "nginx-test: nginx is not installed; the tests that need it will skip" >&2
      exit 0
    fi
    mkdir -p "$state"
    state=$(cd "$state" && pwd)
    stop_nginx
    mkdir -p "$state/www" "$state/logs" "$state/temp"
    tls=no
    if command -v openssl >/dev/null && make_certificates; then
      tls=yes
    else
      echo "nginx-test: no test certificates (see $state/logs/tls.log); HTTPS tests will skip" >&2
    fi
    # Another program may take a port between the probe and nginx's bind: retry.
    for _ in 1 2 3 4 5; do
      read -r -a ports <<<"$(free_ports 8)"
      port=${ports[0]}
      https=""
      [ "$tls" = yes ] && https=$(https_blocks "${ports[@]}")
      write_config "$port" "$https"
      if "$nginx_bin" -p "$state" -c "$state/nginx.conf" -e "$state/logs/error.log" 2>>"$state/logs/start.log"; then
        for _ in $(seq 50); do
          if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
            echo "$port" >"$state/port"
            echo "nginx-test: serving $state/www on http://127.0.0.1:$port/"
            if [ "$tls" = yes ]; then
              mv "$state/https-ports.new" "$state/https-ports"
              echo "nginx-test: and over HTTPS from https://localhost:${ports[1]}/ (test CA $state/tls/ca.pem)"
            fi
            exit 0
          fi
          sleep 0.1
        done
        stop_nginx
      fi
    done
    echo "nginx-test: nginx did not start (see $state/logs)" >&2
    exit 1
    ;;
  stop)
    [ -d "$state" ] && state=$(cd "$state" && pwd) && stop_nginx
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
