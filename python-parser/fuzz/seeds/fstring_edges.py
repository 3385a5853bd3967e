f"{x:{y:{z}}}" f"{
  a # c
}" f"{{}}" f"{x!s:}" f"{lambda: 1}"
