# minutes <seconds>: "12 min 5 s", for the times the build scripts print.
minutes() {
  printf '%d min %d s' $(($1 / 60)) $(($1 % 60))
}
