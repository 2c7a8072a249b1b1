#!/usr/bin/env bash
# mirror_source.sh <source dir> <folder>: makes <folder> show the source tree through one
# symbolic link per top-level entry (build folders and .git left out), so that commands
# written for the project's folder, such as the README's "cmake -S . -B build-install ...",
# run there as a user runs them, with their build folders kept between runs and out of the
# source tree. Run again, it follows entries added to or removed from the source.
set -euo pipefail
source=$1 folder=$2
mkdir -p "$folder"
find "$folder" -maxdepth 1 -xtype l -delete
shopt -s dotglob nullglob
for entry in "$source"/*; do
  name=${entry##*/}
  case $name in build* | .git) continue ;; esac
  ln -sfn "$entry" "$folder/$name"
done
