# Installs the Debian packages given that are not installed yet, through sudo when not root.
install_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}

# What building the program takes.
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libudev-dev libmicrohttpd-dev
  libgnutls28-dev nlohmann-json3-dev libqrencode-dev fonts-liberation2)
