function Broken( {
  $x = $null
Get-Random
