<?php
# hash comment
/* block
 * more
 */
$a = 1; /* trailing */
