<?php
function broken( {
  $x = $a % 2;
