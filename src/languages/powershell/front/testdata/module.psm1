function Get-Thing { 1 }
function Set-Thing { 2 }
function GET-other { 3 }
function Helper { 4 }
function Inside {
  Export-ModuleMember -Function Helper
}
if ($true) {
  Export-ModuleMember -Function Get-* -Alias *
}
Export-ModuleMember Set-Thing
